/*
 * Maps the many charset labels found in pages to a fixed set of decoders, and each decoder to the
 * name iconv takes. Both public functions go through the same lookup over one constant table,
 * which compares whole labels in lower case. A caller first turns a page's label into a decoder
 * name, which also serves as the reported charset, and then turns that name into the converter's.
 * An empty result from either means that nothing in the table matched.
 */
#include "evidence/charset_labels.h"

#include <array>

#include "corelib/text.h"

namespace {

// Each entry's name must also stand among its own labels, because converterName looks a decoder up
// by label; an entry without it would be reported but have no converter. Two entries may share a
// converter and still be reported apart, as iso-8859-8 and iso-8859-8-i do.
struct Decoder {
    std::string_view name;       // lower case, as reported in the record
    std::string_view converter;  // iconv's name
    std::string_view labels;     // space-separated, lower case
};

// Browsers read ISO-8859-1 and ASCII as windows-1252, ISO-8859-9 as windows-1254, ISO-8859-11 as
// windows-874, GBK and GB2312 as their superset GB18030, Big5 with the HKSCS extensions, Shift_JIS as
// windows-31j and EUC-KR as windows-949; the converters follow them.
constexpr std::array<Decoder, 34> kDecoders = {{
    {"utf-8", "UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"utf-16le", "UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"utf-16be", "UTF-16BE", "unicodefffe utf-16be"},
    {"ibm866", "IBM866", "866 cp866 csibm866 ibm866"},
    {"iso-8859-2", "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"iso-8859-3", "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"iso-8859-4", "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"iso-8859-5", "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"iso-8859-6", "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
     "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"iso-8859-7", "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {"iso-8859-8", "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual"},
    {"iso-8859-8-i", "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    {"iso-8859-10", "ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"iso-8859-13", "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"iso-8859-14", "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"iso-8859-15", "ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"iso-8859-16", "ISO-8859-16", "iso-8859-16"},
    {"koi8-r", "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"koi8-u", "KOI8-U", "koi8-ru koi8-u"},
    {"windows-874", "WINDOWS-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "WINDOWS-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "WINDOWS-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", "WINDOWS-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "WINDOWS-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "WINDOWS-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", "WINDOWS-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "WINDOWS-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "WINDOWS-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "WINDOWS-1258", "cp1258 windows-1258 x-cp1258"},
    {"gb18030", "GB18030",
     "chinese csgb2312 csiso58gb231280 gb18030 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk cp936 ms936 "
     "windows-936 euc-cn"},
    {"big5", "BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"shift_jis", "WINDOWS-31J", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"euc-jp", "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"euc-kr", "CP949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 windows-949"},
}};

// Compares whole words, since a plain substring search would find "koi8-r" inside "koi8-ru".
// Looking for "koi8-u" in "koi8-ru koi8-u", the first word spans 0 to 7 and differs; the second
// starts at 8 and matches.
bool listed(std::string_view labels, std::string_view label) {
    for (std::size_t from = 0; from <= labels.size();) {
        std::size_t end = labels.find(' ', from);
        // The last word has no space after it and ends with the list.
        if (end == std::string_view::npos) end = labels.size();
        if (labels.substr(from, end - from) == label) return true;
        // After the last word this is one past the size, which ends the loop.
        from = end + 1;
    }
    return false;
}

// Expects a label already trimmed and in lower case. Entries are tried in table order, so a label
// listed twice would go to the earlier one.
const Decoder* find(std::string_view label) {
    // The table's words are neither empty nor contain spaces, so such labels cannot match and the
    // walk is spared.
    if (label.empty() || label.find(' ') != std::string_view::npos) return nullptr;
    for (const Decoder& decoder : kDecoders)
        if (listed(decoder.labels, label)) return &decoder;
    return nullptr;
}

}  // namespace

// Letter case and surrounding space in the page's label do not matter: " GB2312 " becomes
// "gb2312", which is listed under "gb18030". The returned view points into the constant table, not
// into the local lower-case copy, so it stays valid after the call.
std::string_view decoderForLabel(std::string_view label) {
    const std::string lower = lowerAscii(trimAsciiSpace(label));
    const Decoder* decoder = find(lower);
    return decoder ? decoder->name : std::string_view{};
}

// Takes the name as decoderForLabel returns it and does not fold case: "shift_jis" gives
// "WINDOWS-31J", while "Shift_JIS" gives an empty view.
std::string_view converterName(std::string_view decoder) {
    const Decoder* found = find(decoder);
    return found ? found->converter : std::string_view{};
}
