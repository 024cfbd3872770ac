/*
 * Checks the text helpers of platform::text: decoding Windows-1255, converting between UTF-8 and
 * UTF-32, counting code points, upper-casing, and classifying white space, layout controls and hex
 * digits. Most tests are pairs in which a _data function fills a table and the function of the
 * same name runs once per row. Loops over every byte or code point back up the tables where a few
 * samples could miss a stray entry. Input passes through view() and results come back through
 * bytes() or code_points(), so that embedded NULs survive and failures print readably.
 */
#include "platform/text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <initializer_list>
#include <string>
#include <string_view>

namespace text = platform::text;

namespace {

// The size is passed explicitly, so a NUL inside the data does not end the view. The view owns
// nothing: the byte array must outlive its use.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

QByteArray bytes(const std::string& s) { return QByteArray::fromStdString(s); }

// Code points as "U+0041 U+FFFD", so that a failure shows what differs.
QString code_points(std::u32string_view text) {
    // Numbers are padded to at least four digits, so 0x41 gives "U+0041" and 0x1F642 gives
    // "U+1F642". No code points give an empty string, which equals the QString() expected for
    // empty input.
    QStringList parts;
    for (const char32_t c : text)
        parts << QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

// A braced list does not convert to a string view by itself, so this overload wraps it. The list's
// storage lasts until the call returns, long enough for the text to be built.
QString code_points(std::initializer_list<char32_t> list) {
    return code_points(std::u32string_view(list.begin(), list.size()));
}

// The replacement character that the decoder puts in place of malformed input. It can also occur
// literally in valid text, so the tests that search for it must keep it out of their input.
constexpr char32_t fffd = 0xFFFD;

}  // namespace

class TextTest : public QObject {
    Q_OBJECT

private slots:
    void cp1255_drops_unassigned_bytes_data();
    void cp1255_drops_unassigned_bytes();
    void cp1255_decodes_assigned_bytes_data();
    void cp1255_decodes_assigned_bytes();
    void cp1255_decodes_every_byte();

    void white_space_data();
    void white_space();
    void white_space_is_exactly_pythons_set();
    void hex_digits_of_every_byte();
    void layout_controls_by_unicode_category();

    void upper_case_data();
    void upper_case();
    void upper_case_of_every_cp1255_byte_data();
    void upper_case_of_every_cp1255_byte();
    void upper_case_keeps_every_code_point_valid();

    void decodes_utf8_data();
    void decodes_utf8();
    void encodes_utf8_data();
    void encodes_utf8();
    void counts_code_points_data();
    void counts_code_points();
};

void TextTest::cp1255_drops_unassigned_bytes_data() {
    QTest::addColumn<int>("byte");
    // These 23 bytes have no character in the code page. The count must agree with the one in
    // cp1255_decodes_every_byte.
    const int unassigned[] = {0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F,
                              0xCA, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF};
    for (const int byte : unassigned) QTest::addRow("0x%02X", byte) << byte;
}

// Exact comparison with the joined neighbours also rules out a replacement character or a space
// left in place of the dropped byte.
void TextTest::cp1255_drops_unassigned_bytes() {
    QFETCH(int, byte);
    // Between two Hebrew letters (alef, bet) and two ASCII letters: the neighbours join.
    const QByteArray hebrew = QByteArray("\xE0") + char(byte) + QByteArray("\xE1");
    QCOMPARE(bytes(text::decode_cp1255(view(hebrew))), QByteArray("\u05D0\u05D1"));
    const QByteArray ascii = QByteArray("a") + char(byte) + QByteArray("b");
    QCOMPARE(bytes(text::decode_cp1255(view(ascii))), QByteArray("ab"));
}

void TextTest::cp1255_decodes_assigned_bytes_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // The explicit length of 6 keeps the NUL and what follows it; without it the array would end
    // after "A z".
    QTest::newRow("ascii with NUL and DEL") << QByteArray("A z\0~\x7F", 6) << QByteArray("A z\0~\x7F", 6);
    QTest::newRow("0x80 euro") << QByteArray("\x80") << QByteArray("\u20AC");
    QTest::newRow("0x82 low quote") << QByteArray("\x82") << QByteArray("\u201A");
    QTest::newRow("0x8B and 0x9B angle quotes") << QByteArray("\x8B\x9B") << QByteArray("\u2039\u203A");
    QTest::newRow("0x99 trade mark") << QByteArray("\x99") << QByteArray("\u2122");
    QTest::newRow("0xA0 no-break space") << QByteArray("\xA0") << QByteArray("\u00A0");
    // Here and at 0xAA and 0xBA the code page departs from Latin-1, so a decoder that passes high
    // bytes through unchanged fails these rows.
    QTest::newRow("0xA4 sheqel") << QByteArray("\xA4") << QByteArray("\u20AA");
    QTest::newRow("0xAA times, 0xBA divide") << QByteArray("\xAA\xBA") << QByteArray("\u00D7\u00F7");
    QTest::newRow("0xC0 sheva") << QByteArray("\xC0") << QByteArray("\u05B0");
    QTest::newRow("0xC9 holam") << QByteArray("\xC9") << QByteArray("\u05B9");
    // The unassigned 0xCA must not shift what follows: 0xC0 + 0x4F0 is U+05B0, and 0xCB + 0x4F0 is
    // still U+05BB. The ligature at 0xD4 breaks that pattern, as its offset is 0x51C.
    QTest::newRow("0xCB qubuts after the gap") << QByteArray("\xCB") << QByteArray("\u05BB");
    QTest::newRow("0xD4 and 0xD8 ligature, gershayim") << QByteArray("\xD4\xD8") << QByteArray("\u05F0\u05F4");
    QTest::newRow("0xE0 alef") << QByteArray("\xE0") << QByteArray("\u05D0");
    QTest::newRow("0xFA tav") << QByteArray("\xFA") << QByteArray("\u05EA");
    QTest::newRow("0xFD LRM") << QByteArray("\xFD") << QByteArray("\u200E");
    QTest::newRow("0xFE RLM") << QByteArray("\xFE") << QByteArray("\u200F");
    // Bytes and code points are both in reading order, first letter first: 0xF9 + 0x4F0 is U+05E9,
    // shin. Nothing is reversed for right-to-left display.
    QTest::newRow("shalom") << QByteArray("\xF9\xEC\xE5\xED") << QByteArray("שלום");
    QTest::newRow("ipconfig line") << QByteArray("\xEE\xFA\xE0\xED \xF8\xF9\xFA: 192.168.1.7")
                                   << QByteArray("מתאם רשת: 192.168.1.7");
}

void TextTest::cp1255_decodes_assigned_bytes() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes(text::decode_cp1255(view(input))), expected);
}

void TextTest::cp1255_decodes_every_byte() {
    // Every byte is either dropped or one valid code point; 23 of 256 are dropped.
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    const std::string decoded = text::decode_cp1255(view(all));
    // Malformed UTF-8 would turn into U+FFFD here, so the search for it and the way back to the
    // same bytes together show that the decoder's output is well formed.
    const std::u32string code_points_decoded = text::to_utf32(decoded);
    QCOMPARE(code_points_decoded.size(), std::size_t{256 - 23});
    QVERIFY(code_points_decoded.find(fffd) == std::u32string::npos);
    QCOMPARE(text::to_utf8(code_points_decoded), decoded);
}

void TextTest::white_space_data() {
    QTest::addColumn<uint>("code_point");
    QTest::addColumn<bool>("expected");
    const uint spaces[] = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,  0x85,
                           0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (const uint c : spaces) QTest::addRow("U+%04X", c) << c << true;
    // Neighbours of the ranges, and look-alikes that are not white space.
    const uint others[] = {0x00,   0x08,   0x0E,   0x1B,   0x21,   0x7F,   0x84,   0x86,   0xA1,   0x180E,
                           0x1FFF, 0x200B, 0x200C, 0x200E, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF, 0x10FFFF};
    for (const uint c : others) QTest::addRow("U+%04X", c) << c << false;
}

void TextTest::white_space() {
    QFETCH(uint, code_point);
    QFETCH(bool, expected);
    QCOMPARE(text::is_white_space(char32_t(code_point)), expected);
}

void TextTest::white_space_is_exactly_pythons_set() {
    int count = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) count += text::is_white_space(c) ? 1 : 0;
    // The sum is 5 for U+0009 to U+000D, 5 for U+001C to U+0020, 2 for U+0085 and U+00A0, 1 for
    // U+1680, 11 for U+2000 to U+200A, and 5 for U+2028, U+2029, U+202F, U+205F and U+3000. With
    // the rows above, the total exposes an extra code point that no row names.
    QCOMPARE(count, 29);
}

// Every code point against Qt's Unicode data: Cc, the line and paragraph separators, and the
// bidirectional embedding, override and isolate controls; no other format character.
void TextTest::layout_controls_by_unicode_category() {
    // These nine share the general format category with characters such as U+200D and U+200E,
    // which must not count, so they are picked by range and not by category.
    const auto bidi_control = [](char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); };
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const QChar::Category category = QChar::category(c);
        const bool expected = category == QChar::Other_Control || category == QChar::Separator_Line ||
                              category == QChar::Separator_Paragraph || bidi_control(c);
        // Only a mismatch reaches the test framework, which spares it a check for each of the
        // 1,114,112 code points.
        if (text::is_layout_control(c) != expected) QFAIL(qPrintable(QString("U+%1").arg(uint(c), 4, 16, QChar('0'))));
    }
}

void TextTest::upper_case_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("upper");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("MAC") << QByteArray("00-1a-2B-3c-4D-5e") << QByteArray("00-1A-2B-3C-4D-5E");
    // '@' and '[' stand just outside A to Z, '`' and '{' just outside a to z, so a range that is
    // one too wide changes one of them.
    QTest::newRow("ascii bounds") << QByteArray("az AZ 09 @[`{") << QByteArray("AZ AZ 09 @[`{");
    QTest::newRow("Hebrew and digits") << QByteArray("שלום 123") << QByteArray("שלום 123");
    // Characters the code page cannot hold are kept as they are.
    QTest::newRow("dotted capital I") << QByteArray("\u0130") << QByteArray("\u0130");
    QTest::newRow("no final sigma") << QByteArray("ΟΔΥΣΣΕΥΣ") << QByteArray("ΟΔΥΣΣΕΥΣ");
    QTest::newRow("emoji") << QByteArray("🙂🚀 ok") << QByteArray("🙂🚀 OK");
    // The literal is split because "\xFFb" would be read as one long hex escape. The lone 0xFF
    // gives one U+FFFD, and the cut-off pair 0xE2 0x82 gives one for both bytes.
    QTest::newRow("malformed becomes U+FFFD") << QByteArray(
                                                     "a\xFF"
                                                     "b\xE2\x82")
                                              << QByteArray("A\uFFFDB\uFFFD");
}

void TextTest::upper_case() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, upper);
    QCOMPARE(bytes(text::upper_case_cp1255(view(input))), upper);
}

void TextTest::upper_case_of_every_cp1255_byte_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("upper");
    for (int b = 0; b < 256; ++b) {
        const QString decoded = QString::fromStdString(text::decode_cp1255(std::string(1, char(b))));
        // A dropped byte decodes to nothing and leaves no character to upper-case, so it gets no
        // row.
        if (decoded.isEmpty()) continue;  // unassigned
        // The only characters of the code page with an upper case: a..z, f with hook, micro sign.
        QString upper = decoded;
        if (b >= 'a' && b <= 'z') upper = QChar(b - 'a' + 'A');
        // 0x83 decodes to U+0192, whose capital is U+0191. Neither this capital nor the Greek one
        // below is in the code page, so the result cannot be limited to characters that 1255 can
        // encode.
        if (b == 0x83) upper = QChar(0x0191);
        if (b == 0xB5) upper = QChar(0x039C);  // Greek capital mu
        QTest::addRow("0x%02X", b) << b << upper;
    }
}

// The first comparison tests the table against Qt, the second tests the function against the
// table, so a wrong expectation can be told from a wrong mapping.
void TextTest::upper_case_of_every_cp1255_byte() {
    QFETCH(int, byte);
    QFETCH(QString, upper);
    const std::string decoded = text::decode_cp1255(std::string(1, char(byte)));
    // The list above is Unicode's full upper-case mapping, as Qt knows it.
    QCOMPARE(QString::fromStdString(decoded).toUpper(), upper);
    QCOMPARE(QString::fromStdString(text::upper_case_cp1255(decoded)), upper);
}

void TextTest::upper_case_keeps_every_code_point_valid() {
    // Blocks of 256 keep the run short and still say where a code point went wrong.
    for (char32_t block = 0; block <= 0x10FFFF; block += 0x100) {
        // Surrogates encode as U+FFFD, which the check below would take for a bad mapping. The
        // range covers exactly the eight blocks from 0xD800 to 0xDF00.
        if (block >= 0xD800 && block <= 0xDFFF) continue;
        std::u32string input;
        for (char32_t c = block; c < block + 0x100; ++c) {
            // Left out for the same reason: a literal U+FFFD in the input could not be told from a
            // failure.
            if (c != fffd) input.push_back(c);
        }
        const std::u32string decoded = text::to_utf32(text::upper_case_cp1255(text::to_utf8(input)));
        // The output may hold more code points than the input but not fewer, so a mapping that
        // drops a character is caught.
        if (decoded.size() < input.size() || decoded.find(fffd) != std::u32string::npos)
            QFAIL(qPrintable(
                QStringLiteral("bad mapping in block U+%1").arg(static_cast<uint>(block), 4, 16, QLatin1Char('0'))));
    }
}

void TextTest::decodes_utf8_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    // Set only where decoding loses nothing, so that encoding the result must give back the input
    // bytes.
    QTest::addColumn<bool>("well_formed");
    QTest::newRow("empty") << QByteArray() << QString() << true;
    QTest::newRow("embedded NUL") << QByteArray("a\0b", 3) << code_points({'a', 0, 'b'}) << true;
    // The smallest and largest values of each length are tested. For two bytes the largest is
    // (0x1F << 6) | 0x3F = 0x7FF.
    QTest::newRow("two-byte bounds") << QByteArray("\xC2\x80\xDF\xBF") << code_points({0x80, 0x7FF}) << true;
    QTest::newRow("three-byte bounds") << QByteArray("\xE0\xA0\x80\xEF\xBF\xBF") << code_points({0x800, 0xFFFF})
                                       << true;
    QTest::newRow("around the surrogates")
        << QByteArray("\xED\x9F\xBF\xEE\x80\x80") << code_points({0xD7FF, 0xE000}) << true;
    QTest::newRow("four-byte bounds") << QByteArray("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")
                                      << code_points({0x10000, 0x10FFFF}) << true;
    QTest::newRow("Hebrew, euro, emoji") << QByteArray("א€🙂") << code_points({0x5D0, 0x20AC, 0x1F642}) << true;
    // Well formed although it decodes to U+FFFD, so that character alone is no proof of bad input.
    QTest::newRow("literal U+FFFD") << QByteArray("\uFFFD") << code_points({fffd}) << true;

    // 0xC0 and 0xC1 can only begin overlong forms, so neither starts a sequence and each of the
    // four bytes is replaced by itself.
    QTest::newRow("overlong two-byte") << QByteArray("\xC0\xAF\xC1\xBF") << code_points({fffd, fffd, fffd, fffd})
                                       << false;
    // After 0xE0 the next byte must be 0xA0 to 0xBF. 0x9F is refused at once, so the lead is
    // replaced alone and the two continuations each count as strays: three in all.
    QTest::newRow("overlong three-byte") << QByteArray("\xE0\x9F\xBF") << code_points({fffd, fffd, fffd}) << false;
    QTest::newRow("overlong four-byte") << QByteArray("\xF0\x8F\xBF\xBF") << code_points({fffd, fffd, fffd, fffd})
                                        << false;
    // 0xED followed by 0xA0 or above would encode a surrogate. The second byte is already wrong,
    // so both three-byte forms give three replacements each.
    QTest::newRow("surrogates") << QByteArray("\xED\xA0\x80\xED\xBF\xBF")
                                << code_points({fffd, fffd, fffd, fffd, fffd, fffd}) << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << code_points({fffd, fffd, fffd, fffd}) << false;
    QTest::newRow("lead F5") << QByteArray("\xF5\x80") << code_points({fffd, fffd}) << false;
    QTest::newRow("five-byte form") << QByteArray("\xF8\x88\x80\x80\x80") << code_points({fffd, fffd, fffd, fffd, fffd})
                                    << false;
    QTest::newRow("FE FF") << QByteArray("\xFE\xFF") << code_points({fffd, fffd}) << false;
    QTest::newRow("stray continuations") << QByteArray(
                                                "\x80\xBF"
                                                "a")
                                         << code_points({fffd, fffd, 'a'}) << false;
    QTest::newRow("truncated two-byte at end") << QByteArray("a\xC3") << code_points({'a', fffd}) << false;
    // Unlike the overlong rows, these two bytes are a valid beginning that merely stops short, so
    // together they become one replacement.
    QTest::newRow("truncated three-byte at end") << QByteArray("\xE2\x82") << code_points({fffd}) << false;
    QTest::newRow("truncated four-byte before ASCII") << QByteArray(
                                                             "\xF0\x9F\x99"
                                                             "A")
                                                      << code_points({fffd, 'A'}) << false;
    // The byte that breaks a sequence must be read again as a possible start: the first 0xC3 is
    // replaced, and the second joins 0xA9 to give U+00E9.
    QTest::newRow("lead then lead") << QByteArray("\xC3\xC3\xA9") << code_points({fffd, 0xE9}) << false;
    // Splits as E1 80, E2, F0 91 92, F1 BF and then 'A': each cut-off beginning is replaced once,
    // whatever its length.
    QTest::newRow("maximal subparts") << QByteArray(
                                             "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF"
                                             "A")
                                      << code_points({fffd, fffd, fffd, fffd, 'A'}) << false;
}

void TextTest::decodes_utf8() {
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QFETCH(bool, well_formed);
    const std::u32string decoded = text::to_utf32(view(input));
    QCOMPARE(code_points(decoded), expected);
    // The counter must agree with the decoder on malformed input too, where each replacement
    // counts as one code point.
    QCOMPARE(text::code_point_count(view(input)), decoded.size());
    if (well_formed) QCOMPARE(bytes(text::to_utf8(decoded)), input);
}

void TextTest::encodes_utf8_data() {
    QTest::addColumn<uint>("code_point");
    QTest::addColumn<QByteArray>("expected");
    // The u suffix gives each number the column's type, uint. The length of 1 is needed because
    // the expected byte is itself a NUL.
    QTest::newRow("U+0000") << 0x0u << QByteArray("\0", 1);
    QTest::newRow("U+007F") << 0x7Fu << QByteArray("\x7F");
    QTest::newRow("U+0080") << 0x80u << QByteArray("\xC2\x80");
    QTest::newRow("U+07FF") << 0x7FFu << QByteArray("\xDF\xBF");
    QTest::newRow("U+0800") << 0x800u << QByteArray("\xE0\xA0\x80");
    QTest::newRow("U+FFFF") << 0xFFFFu << QByteArray("\xEF\xBF\xBF");
    QTest::newRow("U+10000") << 0x10000u << QByteArray("\xF0\x90\x80\x80");
    QTest::newRow("U+10FFFF") << 0x10FFFFu << QByteArray("\xF4\x8F\xBF\xBF");
    // Surrogates and values above U+10FFFF have no UTF-8 form, so they are written as EF BF BD,
    // the encoding of U+FFFD.
    QTest::newRow("surrogate U+D800") << 0xD800u << QByteArray("\xEF\xBF\xBD");
    QTest::newRow("surrogate U+DFFF") << 0xDFFFu << QByteArray("\xEF\xBF\xBD");
    QTest::newRow("U+110000") << 0x110000u << QByteArray("\xEF\xBF\xBD");
    QTest::newRow("0xFFFFFFFF") << 0xFFFFFFFFu << QByteArray("\xEF\xBF\xBD");
}

void TextTest::encodes_utf8() {
    QFETCH(uint, code_point);
    QFETCH(QByteArray, expected);
    const char32_t c = code_point;
    QCOMPARE(bytes(text::to_utf8(std::u32string_view(&c, 1))), expected);
}

void TextTest::counts_code_points_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("ASCII") << QByteArray("192.168.1.1") << 11;
    QTest::newRow("Hebrew") << QByteArray("שלום עולם") << 9;
    QTest::newRow("Hebrew and emoji") << QByteArray("שלום 🙂") << 6;
    // Code points are counted, not visible characters: a hand plus its skin tone is 2, a flag is 2
    // regional indicators, and the family is 3 people plus 2 joiners, 5.
    QTest::newRow("emoji with skin tone") << QByteArray("👍🏽") << 2;
    QTest::newRow("flag") << QByteArray("🇮🇱") << 2;
    QTest::newRow("ZWJ family") << QByteArray("👨‍👩‍👧") << 5;
    // E0 80 AF gives three replacements, since 0x80 cannot follow 0xE0; 'a' adds one, and the
    // cut-off F0 9F adds one more, 5 in all.
    QTest::newRow("malformed") << QByteArray(
                                      "\xE0\x80\xAF"
                                      "a\xF0\x9F")
                               << 5;
}

void TextTest::counts_code_points() {
    QFETCH(QByteArray, input);
    QFETCH(int, expected);
    QCOMPARE(text::code_point_count(view(input)), static_cast<std::size_t>(expected));
}

// Both cases, and nothing else: not the letters after 'f', nor the bytes next to the ranges.
void TextTest::hex_digits_of_every_byte() {
    const QByteArray lower = "0123456789abcdef";
    const QByteArray upper = "0123456789ABCDEF";
    for (int byte = 0; byte < 256; ++byte) {
        // From 0x80 on, the value is negative where char is signed, so the helper must cope with
        // that as well.
        const char c = static_cast<char>(byte);
        // indexOf gives -1 when nothing matches, which is also the value required for non-digits:
        // 'B' is missing from lower and found at 11 in upper, while 'g' ends at -1.
        const int expected =
            lower.contains(c) ? static_cast<int>(lower.indexOf(c)) : static_cast<int>(upper.indexOf(c));
        QCOMPARE(platform::text::hex_digit_value(c), expected);
    }
}

QTEST_GUILESS_MAIN(TextTest)
#include "tst_text.moc"
