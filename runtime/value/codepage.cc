/*
 * Converts between code page bytes, Unicode characters and UTF-8, and measures text in screen
 * columns. Reading a byte goes through the tables here to a character; the way back goes through
 * reverse lists built from those same tables on first use, so the two directions cannot drift
 * apart. Translation between pages and upper-casing are built on that pair of conversions. UTF-8
 * text takes its own path: one decoder finds where each character ends, and the column, cutting
 * and display functions step through text with it. Apart from tables that are filled once, nothing
 * is kept between calls.
 */
#include "runtime/value/codepage.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "runtime/value/text.h"

namespace qz {

namespace {

// Bytes 0x00-0x1F as the PC draws them, in every page. Byte 0x00 stays U+0000 (drawn as a blank).
constexpr std::array<char16_t, 32> kLow = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07 ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F ◘○◙♂♀♪♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17 ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F ↑↓→←∟↔▲▼
};
constexpr char32_t kHouse = 0x2302;  // 0x7F ⌂
// U+FFFD has two roles: it marks the holes in the tables (0x81 in 1252) and stands for bytes that
// do not decode. The code that builds reverse lists and translations has to skip it, or a hole
// would look like a character that can be written.
constexpr char32_t kUndefined = 0xFFFD;

// The upper halves, 0x80-0xFF, in the order of CodePage (Latin-1 and Foreign have none here).
constexpr std::array<std::array<char16_t, 128>, 8> kHigh = {{
    {{  // 437
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿÖÜ¢£¥₧ƒ
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
        0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿⌐¬½¼¡«»
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 αßΓπΣσµτ
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 ΦΘΩδ∞φε∩
        0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡±≥≤⌠⌡÷≈
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 °∙·√ⁿ²■.
    }},
    {{  // 850
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
        0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98 ÿÖÜø£Ø×ƒ
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
        0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿®¬½¼¡«»
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0 ░▒▓│┤ÁÂÀ
        0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8 ©╣║╗╝¢¥┐
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0 └┴┬├─┼ãÃ
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8 ╚╔╩╦╠═╬¤
        0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0 ðÐÊËÈıÍÎ
        0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8 Ï┘┌█▄¦Ì▀
        0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0 ÓßÔÒõÕµþ
        0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8 ÞÚÛÙýÝ¯´
        0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0 .±‗¾¶§÷¸
        0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8 °¨·¹³²■.
    }},
    {{  // 852
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,  // 80 Çüéâäůćç
        0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,  // 88 łëŐőîŹÄĆ
        0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,  // 90 ÉĹĺôöĽľŚ
        0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,  // 98 śÖÜŤťŁ×č
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,  // A0 áíóúĄąŽž
        0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,  // A8 Ęę¬źČş«»
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,  // B0 ░▒▓│┤ÁÂĚ
        0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,  // B8 Ş╣║╗╝Żż┐
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,  // C0 └┴┬├─┼Ăă
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8 ╚╔╩╦╠═╬¤
        0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,  // D0 đĐĎËďŇÍÎ
        0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,  // D8 ě┘┌█▄ŢŮ▀
        0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,  // E0 ÓßÔŃńňŠš
        0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,  // E8 ŔÚŕŰýÝţ´
        0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,  // F0 .˝˛ˇ˘§÷¸
        0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,  // F8 °¨˙űŘř■.
    }},
    {{  // 865
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Çüéâäàåç
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 êëèïîìÄÅ
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 ÉæÆôöòûù
        0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x20A7, 0x0192,  // 98 ÿÖÜø£Ø₧ƒ
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 áíóúñÑªº
        0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00A4,  // A8 ¿⌐¬½¼¡«¤
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 αßΓπΣσµτ
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 ΦΘΩδ∞φε∩
        0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡±≥≤⌠⌡÷≈
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 °∙·√ⁿ²■.
    }},
    {{  // 866
        0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80 АБВГДЕЖЗ
        0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88 ИЙКЛМНОП
        0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90 РСТУФХЦЧ
        0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98 ШЩЪЫЬЭЮЯ
        0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0 абвгдежз
        0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8 ийклмноп
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░▒▓│┤╡╢╖
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕╣║╗╝╜╛┐
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └┴┬├─┼╞╟
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚╔╩╦╠═╬╧
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨╤╥╙╘╒╓╫
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪┘┌█▄▌▐▀
        0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0 рстуфхцч
        0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8 шщъыьэюя
        0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0 ЁёЄєЇїЎў
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8 °∙·√№¤■.
    }},
    {{  // 1250
        0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,  // 80 €.‚.„…†‡
        0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88 .‰Š‹ŚŤŽŹ
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90 .‘’“”•–—
        0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98 .™š›śťžź
        0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0 .ˇ˘Ł¤Ą¦§
        0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8 ¨©Ş«¬.®Ż
        0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0 °±˛ł´µ¶·
        0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8 ¸ąş»Ľ˝ľż
        0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0 ŔÁÂĂÄĹĆÇ
        0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8 ČÉĘËĚÍÎĎ
        0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0 ĐŃŇÓÔŐÖ×
        0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8 ŘŮÚŰÜÝŢß
        0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0 ŕáâăäĺćç
        0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8 čéęëěíîď
        0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0 đńňóôőö÷
        0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8 řůúűüýţ˙
    }},
    {{  // 1251
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80 ЂЃ‚ѓ„…†‡
        0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88 €‰Љ‹ЊЌЋЏ
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90 ђ‘’“”•–—
        0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98 .™љ›њќћџ
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0 .ЎўЈ¤Ґ¦§
        0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8 Ё©Є«¬.®Ї
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0 °±Ііґµ¶·
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8 ё№є»јЅѕї
        0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0 АБВГДЕЖЗ
        0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8 ИЙКЛМНОП
        0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0 РСТУФХЦЧ
        0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8 ШЩЪЫЬЭЮЯ
        0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0 абвгдежз
        0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8 ийклмноп
        0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0 рстуфхцч
        0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8 шщъыьэюя
    }},
    {{  // 1252
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80 €.‚ƒ„…†‡
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 88 ˆ‰Š‹Œ.Ž.
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90 .‘’“”•–—
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 98 ˜™š›œ.žŸ
        0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0 .¡¢£¤¥¦§
        0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8 ¨©ª«¬.®¯
        0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0 °±²³´µ¶·
        0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8 ¸¹º»¼½¾¿
        0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0 ÀÁÂÃÄÅÆÇ
        0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8 ÈÉÊËÌÍÎÏ
        0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0 ÐÑÒÓÔÕÖ×
        0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8 ØÙÚÛÜÝÞß
        0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0 àáâãäåæç
        0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8 èéêëìíîï
        0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0 ðñòóôõö÷
        0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8 øùúûüýþÿ
    }},
}};

constexpr int kTables = static_cast<int>(kHigh.size());

// The table of a page; Latin-1 shows 0x80-0x9F as 1252 does (files labelled Latin-1 often hold
// 1252's quotes and euro there) and Foreign as 437.
int table_of(CodePage page) {
  // The value of a page is also its index into kHigh, so the default case is a plain cast. kUtf8
  // has no table and must not come here: the cast would give an index past the end, which is why
  // to_unicode answers for UTF-8 before it asks.
  switch (page) {
    case CodePage::kLatin1: return static_cast<int>(CodePage::k1252);
    case CodePage::kForeign: return static_cast<int>(CodePage::k437);
    default: return static_cast<int>(page);
  }
}
// The assertion checks the number of tables, not their order. Moving a table or a page in the enum
// without moving the other passes it and yields wrong characters.
static_assert(static_cast<int>(CodePage::k1252) + 1 == kTables, "one table per single-byte page up to 1252");

// Characters users mean as another one that the pages have.
constexpr std::pair<char32_t, char32_t> kAliases[] = {
    {0x03B2, 0x00DF},  // Greek beta: sharp s
    {0x03BC, 0x00B5},  // Greek mu: micro sign
    {0x2126, 0x03A9},  // ohm sign: omega
    {0x2208, 0x03B5},  // element of: epsilon
    {0x2205, 0x03C6},  // empty set: phi
};

using Reverse = std::vector<std::pair<char32_t, uint8_t>>;

// A page whose bytes above ASCII are characters of their own.
bool single_byte(CodePage page) { return page != CodePage::kForeign && page != CodePage::kUtf8; }

// The bytes of a page other than ASCII, sorted by character. A character the upper half has wins
// over the same glyph below 0x20 (1252's section sign is 0xA7, not the PC glyph 0x15).
Reverse build_reverse(CodePage page) {
  // The first byte entered for a character is the one that will be written for it, so the order of
  // the steps below is the order of preference: upper half, then the glyphs below 0x20, then 0x7F.
  Reverse r;
  auto has = [&r](char32_t c) {
    return std::any_of(r.begin(), r.end(), [c](const auto& e) { return e.first == c; });
  };
  for (int b = 0x80; b < 0x100; ++b) {
    // On Latin-1 the byte 0x80 is shown as the euro sign, yet writing a euro sign to Latin-1 finds
    // no byte.
    if (page == CodePage::kLatin1 && b < 0xA0) continue;  // shown as 1252's, not Latin-1's to type
    const char32_t c = to_unicode(page, static_cast<uint8_t>(b));
    if (c != kUndefined && !has(c)) r.emplace_back(c, static_cast<uint8_t>(b));
  }
  // In 437 the section sign is missing from the upper half, so there it does get the byte 0x15.
  // Callers that must not produce control bytes filter the result themselves.
  for (int b = 0; b < 0x20; ++b)
    if (!has(kLow[b])) r.emplace_back(kLow[b], static_cast<uint8_t>(b));
  if (!has(kHouse)) r.emplace_back(kHouse, 0x7F);
  // lookup searches by halves and depends on this order. Characters are unique by now, so the byte
  // in the pair does not affect the sorting.
  std::sort(r.begin(), r.end());
  return r;
}

// The search key carries byte 0, the smallest there is, so lower_bound lands on the entry of ch
// itself if there is one, and otherwise on the next character or the end. Both misses give
// nullopt.
std::optional<uint8_t> lookup(const Reverse& r, char32_t ch) {
  auto it = std::lower_bound(r.begin(), r.end(), std::pair<char32_t, uint8_t>{ch, 0});
  if (it == r.end() || it->first != ch) return std::nullopt;
  return it->second;
}

// The lists of all single-byte pages are built together on the first call; the language makes that
// initialisation happen once even with several threads. Foreign and UTF-8 keep empty lists, in
// which a lookup finds nothing.
const Reverse& reverse_of(CodePage page) {
  static const std::array<Reverse, kCodePages> all = [] {
    std::array<Reverse, kCodePages> out;
    for (int p = 0; p < kCodePages; ++p)
      if (single_byte(static_cast<CodePage>(p))) out[p] = build_reverse(static_cast<CodePage>(p));
    return out;
  }();
  return all[static_cast<std::size_t>(page)];
}

// Indexed by the value of CodePage, so the order must follow the enum. The first eight are also
// what codepage_named compares a number with.
constexpr std::string_view kNames[kCodePages] = {"437",  "850",  "852",  "865",        "866",    "1250",
                                                 "1251", "1252", "ISO-8859-1", "foreign", "UTF-8"};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view codepage_name(CodePage page) { return kNames[static_cast<std::size_t>(page)]; }

NamedCodePage named(CodePage page) { return NamedCodePage{page, std::string(codepage_name(page))}; }

// Blank text gives nullopt, which differs from an unknown name: that one gives kForeign and keeps
// the name. " cp1252 " is trimmed, raised to "CP1252", loses "CP" and matches "1252".
std::optional<NamedCodePage> codepage_named(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  // Must stay alive as long as s, which is a view into it. It also keeps the whole name for the
  // comparisons below that need the prefix left on.
  const std::string written = upper(text);
  std::string_view s = written;
  // The forms GIS tools and systems write before the number.
  for (std::string_view prefix : {"WINDOWS-", "WINDOWS", "ANSI", "OEM", "IBM", "CP", "MS"})
    if (starts_with(s, prefix)) {
      s.remove_prefix(prefix.size());
      // One prefix at most is taken off; the blanks, hyphens and underscores that follow it go in
      // the next loop, so "IBM-850" and "CP_850" both leave "850".
      break;
    }
  while (!s.empty() && (s[0] == ' ' || s[0] == '-' || s[0] == '_')) s.remove_prefix(1);
  // Stops before kLatin1: the names from there on are not plain numbers and have spellings of
  // their own, tested below.
  for (int p = 0; p < static_cast<int>(CodePage::kLatin1); ++p)
    if (s == kNames[p]) return named(static_cast<CodePage>(p));
  for (std::string_view latin1 : {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO88591", "ISO 8859-1", "8859-1",
                                  "88591", "28591", "LATIN1", "LATIN-1", "L1"})
    if (written == latin1) return named(CodePage::kLatin1);
  // The UTF-8 names are compared whole, but 65001 is compared after the prefix is gone, so
  // "CP65001" is recognised as well.
  if (written == "UTF-8" || written == "UTF8" || s == "65001") return named(CodePage::kUtf8);
  // The name is kept as it was written, not in capitals, cut to 20 bytes, and with a question mark
  // for each byte outside printable ASCII. "MS932" loses its prefix for the comparisons, matches
  // nothing and comes back as kForeign named "MS932".
  NamedCodePage foreign{CodePage::kForeign, {}};
  for (char c : text.substr(0, 20)) foreign.name += c >= 0x20 && c < 0x7F ? c : '?';
  return foreign;
}

// The lower half is the same for every page, UTF-8 included; only bytes from 0x80 depend on the
// page. The byte 0xE9 is U+00E9 in Latin-1 but U+0398 in 437. Control bytes come out as their PC
// glyphs, so a line end does not survive this function.
char32_t to_unicode(CodePage page, uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return kHouse;
  // Has to come before the table is read, since UTF-8 has no table.
  if (page == CodePage::kUtf8) return kUndefined;  // a byte of a sequence means nothing alone
  // From 0xA0 up a Latin-1 byte equals its Unicode value. The bytes 0x80-0x9F fall through to the
  // 1252 table.
  if (page == CodePage::kLatin1 && byte >= 0xA0) return byte;
  return kHigh[static_cast<std::size_t>(table_of(page))][byte - 0x80];
}

// The result may be a byte below 0x20 or 0x7F, because the PC glyphs have bytes too: U+2665 gives
// 0x03. Callers for which that byte would act as a control character must check. Foreign and UTF-8
// pages accept printable ASCII and nothing else.
std::optional<uint8_t> from_unicode(CodePage page, char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  if (!single_byte(page)) return std::nullopt;
  const Reverse& r = reverse_of(page);
  if (auto b = lookup(r, ch)) return b;
  // Aliases are tried only after the character itself was not found, so a page that has the exact
  // character keeps it. In 437 U+03BC is missing and becomes U+00B5, byte 0xE6. The meant
  // character may be missing too: the ohm sign finds nothing in 1252.
  for (const auto& [alias, meant] : kAliases)
    if (alias == ch) return lookup(r, meant);
  return std::nullopt;
}

std::optional<uint8_t> typed_byte(CodePage page, char32_t ch) {
  std::optional<uint8_t> b = from_unicode(page, ch);
  // A heart or a house has a byte in the page, but stored in a text that byte would be a control
  // character, so such a character is refused like one the page lacks.
  if (!b || *b < 0x20 || *b == 0x7F) return std::nullopt;
  return b;
}

// For a single-byte page the result is one byte, for UTF-8 one to four. A caller that counts room
// in a field has to use the length of the result.
std::optional<std::string> typed_text(CodePage page, char32_t ch) {
  if (page != CodePage::kUtf8) {
    const std::optional<uint8_t> b = typed_byte(page, ch);
    if (!b) return std::nullopt;
    return std::string(1, static_cast<char>(*b));
  }
  const bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
  // The mask leaves out the plane and the lowest bit, so it catches the last two values of every
  // plane: 0x1FFFE and 0x1FFFF both reduce to 0xFFFE.
  const bool noncharacter = (ch >= 0xFDD0 && ch <= 0xFDEF) || (ch & 0xFFFE) == 0xFFFE;
  // U+FFFD is refused because it stands for bytes that could not be read. Surrogates and values
  // past 0x10FFFF have no valid UTF-8 form, and append_utf8 would encode them without a check.
  if (control || noncharacter || ch == kUndefined || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)
    return std::nullopt;
  std::string out;
  append_utf8(out, ch);
  return out;
}

// Starts as the identity, and stays so for equal pages and whenever one side is foreign or UTF-8,
// where bytes cannot be mapped one by one. Bytes below 0x80 are never changed, so line ends and
// ASCII structure survive.
std::array<uint8_t, 256> translation(CodePage from, CodePage to) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
  if (from == to || !single_byte(from) || !single_byte(to)) return t;
  for (int b = 0x80; b < 0x100; ++b) {
    const char32_t c = to_unicode(from, static_cast<uint8_t>(b));
    const std::optional<uint8_t> into = c == kUndefined ? std::nullopt : from_unicode(to, c);
    // Only bytes of the upper half are accepted. The bullet, 0x95 in 1252, exists in 437 solely as
    // glyph 0x07; taking it would put a control byte into the text, so it becomes a question mark.
    // Several bytes may end there, so translating back need not restore the original.
    t[b] = into && *into >= 0x80 ? *into : static_cast<uint8_t>('?');
  }
  return t;
}

namespace {

// The capital of a small letter of the scripts the pages hold; ch itself otherwise.
char32_t capital(char32_t ch) {
  if (ch >= U'a' && ch <= U'z') return ch - 0x20;
  // The range starts after the sharp s at 0xDF, which has no single capital here. Without the
  // exception for 0xF7 the division sign would turn into the multiplication sign at 0xD7.
  if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 0x20;  // Latin-1 (not the division sign)
  if (ch == 0xFF) return 0x178;                                  // y with diaeresis
  // Latin Extended-A: pairs, the capital first (even) from U+0100, odd from U+0139 and U+0179.
  const bool odd_pairs = (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
  // Here the capital has the odd number: U+013A goes to U+0139, and U+0139 stays.
  if (odd_pairs) return ch % 2 == 0 ? ch - 1 : ch;
  if (ch >= 0x100 && ch <= 0x177 && ch != 0x131 && ch != 0x138 && ch != 0x149) return ch % 2 == 1 ? ch - 1 : ch;
  // Final sigma, U+03C2, is left out because 0x20 below it lies U+03A2, which is not a character.
  if (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2) return ch - 0x20;  // Greek
  if (ch >= 0x430 && ch <= 0x44F) return ch - 0x20;                 // Cyrillic
  // These letters lie 0x50 above their capitals, not 0x20: U+0451 goes to U+0401.
  if (ch >= 0x450 && ch <= 0x45F) return ch - 0x50;
  return ch;
}

}  // namespace

std::array<uint8_t, 256> upper_case_bytes(CodePage page) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = static_cast<uint8_t>(b);
    // Glyph bytes are control characters in stored text, and the upper half of a foreign page is
    // only shown as 437, so its bytes must not be folded by 437's letters.
    if (b < 0x20 || b == 0x7F || (page == CodePage::kForeign && b >= 0x80)) continue;
    const char32_t c = to_unicode(page, static_cast<uint8_t>(b));
    const char32_t up = capital(c);
    if (up == c) continue;
    const std::optional<uint8_t> into = from_unicode(page, up);
    // A letter whose capital the page lacks keeps its byte: in 437 0x82 (U+00E9) becomes 0x90, but
    // 0x85 (U+00E0) stays, as U+00C0 has no byte there. The comparison of halves keeps a byte from
    // crossing between ASCII and the upper half. For UTF-8 only ASCII letters change.
    if (into && (*into >= 0x80) == (b >= 0x80)) t[b] = *into;
  }
  return t;
}

// The output has exactly as many bytes as the input, so offsets and field widths stay valid. Bytes
// that are not valid UTF-8 are copied as they are.
void upper_case_utf8(std::string_view text, std::string& out) {
  // The letters folded are all of two bytes, and so are their capitals: a table of the two-byte
  // sequences (lead 0xC2-0xDF, then 0x80-0xBF) gives each its capital's, and every other byte stays.
  static const std::array<uint16_t, 30 * 64> kPairs = [] {
    std::array<uint16_t, 30 * 64> t{};
    for (unsigned lead = 0xC2; lead <= 0xDF; ++lead)
      for (unsigned next = 0x80; next <= 0xBF; ++next) {
        // Traced for C3 A9: 3 << 6 | 0x29 is 0xE9, its capital is 0xC9, and that encodes as C3 89.
        const char32_t ch = (lead & 0x1F) << 6 | (next & 0x3F);
        const char32_t up = capital(ch);
        // Guards the fixed width: a capital that did not take two bytes would be ignored and the
        // letter kept.
        const bool two = up != ch && up >= 0x80 && up < 0x800;
        const unsigned l = two ? 0xC0 | up >> 6 : lead, n = two ? 0x80 | (up & 0x3F) : next;
        // The lead byte sits in the high half and the second byte in the low half; the loop below
        // takes them apart the same way.
        t[(lead - 0xC2) * 64 + (next - 0x80)] = static_cast<uint16_t>(l << 8 | n);
      }
    return t;
  }();
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out[i] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
    } else if (b >= 0xC2 && b <= 0xDF && i + 1 < text.size() && (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
      // Reached only with a second byte of the form 10xxxxxx, which keeps the index within the
      // table. A lead byte at the end of the text, or before something else, falls to the last
      // branch. Continuation bytes of longer sequences are below 0xC2 and cannot be mistaken for a
      // lead.
      const uint16_t pair = kPairs[(b - 0xC2) * 64 + (static_cast<uint8_t>(text[i + 1]) - 0x80)];
      out[i] = static_cast<char>(pair >> 8);
      out[++i] = static_cast<char>(pair & 0xFF);
    } else {
      out[i] = static_cast<char>(b);
    }
  }
}

// False for equal pages and when one side is foreign or UTF-8, since translation then gives the
// identity; a caller can skip converting in that case.
bool translates(CodePage from, CodePage to) {
  const std::array<uint8_t, 256> t = translation(from, to);
  for (int b = 0; b < 256; ++b)
    if (t[b] != b) return true;
  return false;
}

// Encodes whatever value it is given, surrogates included, so the caller has to rule those out.
// U+20AC takes the third branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Answers the length of the sequence at the start of s, 0 when the bytes are not UTF-8, and -1
// when s ends before a so far plausible sequence is complete. s must not be empty, as its first
// byte is read at once. *ch is written only when the result is positive.
int utf8_sequence(std::string_view s, char32_t* ch) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  int n;
  char32_t c;
  if (b0 < 0x80) {
    *ch = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
  } else {
    // Continuation bytes without a lead, 0xC0 and 0xC1 (which could only spell ASCII in two bytes)
    // and leads from 0xF5 up (past 0x10FFFF).
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    // E2 82 at the end of s gives -1, while E2 41 gives 0: a wrong byte that is present is an
    // error, a missing one may still arrive.
    if (static_cast<std::size_t>(i) >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *ch = c;
  return n;
}

namespace {

// Ranges of characters, sorted, first and last included.
struct Range {
  char32_t first, last;
};

bool in(const Range* begin, const Range* end, char32_t ch) {
  // Finds the first range that starts after ch; only the one before it can contain ch. For 0x232A
  // that is 0x2329-0x232A, a hit; for 0x232B it is the same range, whose last is too small. The
  // ranges must be sorted and must not overlap.
  const Range* r = std::upper_bound(begin, end, ch, [](char32_t c, const Range& x) { return c < x.first; });
  return r != begin && ch <= (r - 1)->last;
}

// East Asian wide and full-width characters (and the pictographs terminals draw two columns wide).
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Characters a terminal gives no column of their own: combining marks, zero-width and direction marks.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0000, 0xE0FFF},
};

}  // namespace

// Always moves on by at least one byte, so the loops that step with it come to an end on broken
// text. Each byte that fails to decode counts as one U+FFFD, whether wrong or cut off. s must not
// be empty.
int utf8_unit(std::string_view s, char32_t* ch) {
  const int n = utf8_sequence(s, ch);
  if (n > 0) return n;
  *ch = kUndefined;
  return 1;
}

int char_columns(char32_t ch) {
  // 0x1100 is where the first wide range starts, so the search is skipped for most Western text.
  // The answer is never 0: a combining mark such as U+0301 counts one column because shown_char
  // draws U+FFFD in its place.
  if (ch < 0x1100) return 1;
  return in(std::begin(kWide), std::end(kWide), ch) ? 2 : 1;
}

char32_t shown_char(char32_t ch) {
  if (ch < 0x20) return kLow[ch];
  if (ch == 0x7F) return kHouse;
  // The control characters 0x80-0x9F could act on a terminal instead of being drawn.
  if (ch < 0xA0 && ch > 0x7F) return kUndefined;
  // No zero-width range begins below 0x0300, which spares the search for the common letters.
  // Drawing such a character as itself would leave the screen a column short of what char_columns
  // counted.
  if (ch >= 0x0300 && in(std::begin(kZeroWidth), std::end(kZeroWidth), ch)) return kUndefined;
  return ch;
}

std::size_t text_columns(CodePage page, std::string_view bytes) {
  // Every byte of a single-byte or foreign page fills one cell.
  if (page != CodePage::kUtf8) return bytes.size();
  std::size_t cols = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t ch;
    i += static_cast<std::size_t>(utf8_unit(bytes.substr(i), &ch));
    cols += static_cast<std::size_t>(char_columns(ch));
  }
  return cols;
}

std::size_t bytes_in_columns(CodePage page, std::string_view bytes, std::size_t columns) {
  if (page != CodePage::kUtf8) return std::min(bytes.size(), columns);
  std::size_t i = 0, cols = 0;
  while (i < bytes.size()) {
    char32_t ch;
    const int n = utf8_unit(bytes.substr(i), &ch);
    cols += static_cast<std::size_t>(char_columns(ch));
    // Leaves before i moves on, so a wide character that would cross the edge is left out whole.
    // With room for three columns and two ideographs of three bytes each, the result is 3 bytes,
    // filling two columns.
    if (cols > columns) break;
    i += static_cast<std::size_t>(n);
  }
  return i;
}

// Cuts to a number of bytes, not columns, without splitting a character: for C3 A9 C3 A9 and a
// limit of 3 the result is 2.
std::size_t whole_chars(CodePage page, std::string_view text, std::size_t bytes) {
  if (page != CodePage::kUtf8 || bytes >= text.size()) return std::min(bytes, text.size());
  std::size_t i = 0;
  for (;;) {
    char32_t ch;
    const std::size_t n = static_cast<std::size_t>(utf8_unit(text.substr(i), &ch));
    // The loop needs no test for the end of the text: bytes is smaller than text.size() here and i
    // never exceeds bytes, so there is always something left to decode.
    if (i + n > bytes) return i;
    i += n;
  }
}

std::string fit_columns(CodePage page, std::string_view bytes, std::size_t columns) {
  const std::size_t n = bytes_in_columns(page, bytes, columns);
  std::string out(bytes.substr(0, n));
  // Cannot go below zero, because the part kept was chosen to fit in columns. The blanks also fill
  // the cell left free by a wide character that did not fit.
  out.append(columns - text_columns(page, out), ' ');
  return out;
}

// Empty text counts as ASCII. One bad sequence decides against UTF-8, however much valid text came
// before it.
Utf8Verdict utf8_verdict(std::string_view text) {
  Utf8Verdict verdict = Utf8Verdict::kAscii;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t ch;
    const int n = utf8_sequence(text.substr(i), &ch);
    // A sequence cut off at the end counts as bad too, so a sample taken from longer text should
    // end on a whole character.
    if (n <= 0) return Utf8Verdict::kNotUtf8;
    verdict = Utf8Verdict::kUtf8;
    i += static_cast<std::size_t>(n);
  }
  return verdict;
}

// Meant for showing text: byte 0 becomes a blank, and control bytes become glyphs or U+FFFD, so a
// line feed comes out as U+25D9 and not as a line end. A foreign page is shown through the 437
// table.
std::string utf8_of(CodePage page, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  if (page == CodePage::kUtf8) {
    for (std::size_t i = 0; i < bytes.size();) {
      char32_t ch;
      i += static_cast<std::size_t>(utf8_unit(bytes.substr(i), &ch));
      const char32_t shown = shown_char(ch);
      append_utf8(out, shown == 0 ? U' ' : shown);
    }
    return out;
  }
  for (unsigned char b : bytes) {
    const char32_t c = to_unicode(page, b);
    append_utf8(out, c == 0 ? U' ' : c);
  }
  return out;
}

namespace {

// Converts what it can; returns the number of bytes taken (less than text.size() only when text ends
// inside a sequence and partial is true).
std::size_t convert(CodePage page, std::string_view text, std::string& out, bool partial) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t ch = 0;
    const int n = utf8_sequence(text.substr(i), &ch);
    // Leaves the unfinished bytes untaken, and the smaller result tells the caller where they
    // begin.
    if (n < 0 && partial) break;
    if (n <= 0) {
      // A byte that is not UTF-8 passes through unchanged, one at a time, so decoding picks up
      // again at the next byte.
      out += text[i++];
      continue;
    }
    if (page == CodePage::kUtf8) {  // the text is already in it
      out.append(text.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
      continue;
    }
    // ASCII and its control bytes (line ends) as they are.
    const std::optional<uint8_t> b = ch < 0x80 ? static_cast<uint8_t>(ch) : from_unicode(page, ch);
    // A question mark stands for a character the page has no byte for; on a foreign page that is
    // everything beyond ASCII. PC glyphs do get their low bytes, so U+2665 is written as 0x03.
    out += b ? static_cast<char>(*b) : '?';
    i += static_cast<std::size_t>(n);
  }
  return i;
}

}  // namespace

// The whole text is taken here, so the count can be dropped; a sequence cut off at the end is
// copied byte by byte.
std::string of_utf8(CodePage page, std::string_view text) {
  std::string out;
  convert(page, text, out, false);
  return out;
}

// For text that arrives in pieces: the result is appended to out, and the caller must put the
// bytes from the returned position on in front of the next piece. A piece ending in E2 82 leaves
// those two bytes over.
std::size_t of_utf8_partial(CodePage page, std::string_view text, std::string& out) {
  return convert(page, text, out, true);
}

}  // namespace qz
