// The shared command-line face: --version, a one-line-per-option help, and usage errors.
#include "programs/cli/ProgramInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <ostream>
#include <system_error>

namespace cli {

namespace {

// Shows an option on one line: its flag, its value's name and its description with the
// default; what it needs or excludes is said by the usage errors.
class ShortFormatter : public CLI::Formatter {
 public:
  ShortFormatter() { column_width(24); }

  // The value's name alone: CLI11 appends the checks to it ("N:INT in [1 - 16]").
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_size() == 0) return {};
    const std::string typeName = option->get_type_name();
    return typeName.empty() ? std::string() : " " + typeName.substr(0, typeName.find(':'));
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    const std::string defaultValue = option->get_default_str();
    return option->get_description() +
           (defaultValue.empty() ? std::string() : " (default " + defaultValue + ")");
  }
};

}  // namespace

void SetUpProgram(CLI::App& app, const std::string& example) {
  const std::string name = app.get_name();
  app.set_version_flag("--version", name + " " + std::string(kVersion),
                       "Print the name and version and exit");
  app.formatter(std::make_shared<ShortFormatter>());
  app.footer("Example:\n  " + example);
  app.failure_message([name](const CLI::App*, const CLI::Error& error) {
    return name + ": " + error.what() + "\nRun '" + name + " --help' for usage.\n";
  });
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    std::ostream& out, std::ostream& err) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    // --help and --version end the parse the same way, with a success code.
    return app.exit(error, out, err) == 0 ? 0 : kUsageStatus;
  }
}

int RunTool(std::string_view program, const std::function<int()>& command) {
  std::string reason;
  try {
    return command();
  } catch (const std::bad_alloc&) {
    reason = std::strerror(ENOMEM);
  } catch (const std::system_error& refused) {
    reason =
        refused.what();  // what was asked and the system's reason: "cannot start a thread: ..."
  } catch (const std::exception& unexpected) {
    reason = std::string("internal error: ") + unexpected.what();
  }
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
               reason.c_str());
  return 1;
}

}  // namespace cli
