# Sourced by .ci/sanitize.sh and .ci/fuzz.sh. AddressSanitizer of clang 14 and gcc 12 can
# loop or crash at start on kernels that randomise mmap with more than 28 bits: lower the
# setting for the run (and put it back afterwards), or, where that is not allowed, run the
# sanitized programs without address randomisation. Sets the array `sanitized` to the
# command prefix to run them with.
sanitized=()
rnd_bits=/proc/sys/vm/mmap_rnd_bits
original_rnd_bits=$(cat "$rnd_bits" 2>/dev/null || echo 0)
if [ "$original_rnd_bits" -gt 28 ]; then
  if [ "$(id -u)" -eq 0 ] && (echo 28 >"$rnd_bits") 2>/dev/null; then
    echo "vm.mmap_rnd_bits lowered from $original_rnd_bits to 28 for this run"
    trap 'echo "$original_rnd_bits" >"$rnd_bits" 2>/dev/null || true' EXIT
  else
    echo "vm.mmap_rnd_bits is $original_rnd_bits and cannot be lowered:" \
      "running without address randomisation"
    sanitized=(setarch "$(uname -m)" -R)
  fi
fi

# A finding aborts (status 134), so that it can never pass for an expected exit status of 1.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="abort_on_error=1:halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
