// Code page 437, the PC's character set: the Unicode character of each of its 256 codes, for
// the font embedder (which glyph to take from a Unicode console font) and the terminal (which
// character to print).
#pragma once

#include <string_view>

namespace pc {

using namespace std::string_view_literals;

// The character of each code page 437 code. Code 0 stands for no character and stays blank;
// 0x01-0x1F and 0x7F are the symbols a PC shows for them.
inline constexpr std::u32string_view kCp437 =
    U"\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    U" !\"#$%&'()*+,-./"
    U"0123456789:;<=>?"
    U"@ABCDEFGHIJKLMNO"
    U"PQRSTUVWXYZ[\\]^_"
    U"`abcdefghijklmno"
    U"pqrstuvwxyz{|}~⌂"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"sv;
static_assert(kCp437.size() == 256);

}  // namespace pc
