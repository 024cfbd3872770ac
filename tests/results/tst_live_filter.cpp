// The live filter's matching and the lower-casing it compares by (the window's key events
// are tested in tests/ip_scanner_tarnwick/tst_filter.cpp).
#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

#include "results/live_filter.h"

namespace {

// The view borrows the array's storage, so the array must outlive it. The explicit size lets zero
// bytes and malformed UTF-8 through unchanged.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// The replacement character, which decoding puts in place of invalid input; finding it in a result
// marks a broken mapping.
constexpr char32_t fffd = 0xFFFD;

}  // namespace

class LiveFilterTest : public QObject {
    Q_OBJECT
private slots:
    void lower_case_data();
    void lower_case();
    void lower_case_keeps_every_code_point_valid();
    void select_matching_data();
    void select_matching();
};

void LiveFilterTest::lower_case_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("lower");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("MAC") << QByteArray("00-1a-2B-3c-4D-5e") << QByteArray("00-1a-2b-3c-4d-5e");
    QTest::newRow("ascii bounds") << QByteArray("az AZ 09 @[`{") << QByteArray("az az 09 @[`{");
    // One code point becomes two here, so lower-casing can lengthen the text.
    QTest::newRow("dotted capital I") << QByteArray("\u0130") << QByteArray("i\u0307");
    QTest::newRow("dotless i") << QByteArray("\u0131") << QByteArray("\u0131");
    QTest::newRow("sharp s") << QByteArray("Straße") << QByteArray("straße");
    QTest::newRow("fi ligature") << QByteArray("\uFB01x") << QByteArray("\uFB01x");
    // This is lower-casing, not case folding: the long s is already small and stays, while the
    // three-byte Kelvin sign shrinks to the single byte k.
    QTest::newRow("long s, Kelvin sign") << QByteArray("\u017F\u212A") << QByteArray("\u017Fk");
    QTest::newRow("Latin alternating pairs") << QByteArray("ĀāĂă") << QByteArray("āāăă");
    QTest::newRow("title-case digraph") << QByteArray("\u01C5") << QByteArray("\u01C6");
    QTest::newRow("apostrophe n") << QByteArray("\u0149") << QByteArray("\u0149");
    QTest::newRow("Greek") << QByteArray("Σίσυφος") << QByteArray("σίσυφος");
    // Each capital sigma becomes σ, even at the end of the word; the row above shows that a ς
    // already in the input is kept.
    QTest::newRow("no final sigma") << QByteArray("ΟΔΥΣΣΕΥΣ") << QByteArray("οδυσσευσ");
    QTest::newRow("iota with dialytika and tonos") << QByteArray("\u0390") << QByteArray("\u0390");
    QTest::newRow("Cyrillic") << QByteArray("Привет, Мир") << QByteArray("привет, мир");
    QTest::newRow("Armenian ech-yiwn") << QByteArray("\u0587") << QByteArray("\u0587");
    // The capital U+13A0 has its small form in another block, at U+AB70; the other two letters are
    // already small.
    QTest::newRow("Cherokee") << QByteArray("\uAB70\u13A0\u13F8") << QByteArray("\uAB70\uAB70\u13F8");
    QTest::newRow("Deseret, beyond the BMP")
        << QByteArray("\U00010400\U00010428") << QByteArray("\U00010428\U00010428");
    QTest::newRow("Adlam") << QByteArray("\U0001E900\U0001E922") << QByteArray("\U0001E922\U0001E922");
    QTest::newRow("Hebrew and digits") << QByteArray("שלום 123") << QByteArray("שלום 123");
    QTest::newRow("emoji") << QByteArray("🙂🚀 ok") << QByteArray("🙂🚀 ok");
    // The stray FF and the cut-off pair E2 82 each give one U+FFFD, not one per byte. The literal
    // is split because the b would otherwise be read as a further hex digit of the escape.
    QTest::newRow("malformed becomes U+FFFD") << QByteArray(
                                                     "a\xFF"
                                                     "b\xE2\x82")
                                              << QByteArray("a\uFFFDb\uFFFD");
}

void LiveFilterTest::lower_case() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, lower);
    QCOMPARE(QByteArray::fromStdString(results::lower_case(view(input))), lower);
}

void LiveFilterTest::lower_case_keeps_every_code_point_valid() {
    // Every code point lowers to one or more valid ones, and to what QString::toLower()
    // makes of it. Blocks of 256 keep the run short and still say where.
    for (char32_t block = 0; block <= 0x10FFFF; block += 0x100) {
        // Surrogates are not valid code points and have no UTF-8 form. They fill the blocks from
        // D800 to DF00 exactly, so skipping whole blocks leaves out nothing else.
        if (block >= 0xD800 && block <= 0xDFFF) continue;
        std::u32string input;
        for (char32_t c = block; c < block + 0x100; ++c) {
            // U+FFFD itself stays out of the input, since its presence in the output counts as a
            // failure below.
            if (c != fffd) input.push_back(c);
        }
        const QString original = QString::fromUcs4(input.data(), static_cast<qsizetype>(input.size()));
        const QString lowered = QString::fromStdString(results::lower_case(original.toStdString()));
        // Counted in code points, as the input is: beyond the BMP a QString holds two units for
        // each.
        const QList<uint> code_points = lowered.toUcs4();
        // Only a shorter result is wrong by length: the block at U+0100 grows from 256 code points
        // to 257, because U+0130 becomes two.
        if (code_points.size() < static_cast<qsizetype>(input.size()) || code_points.contains(fffd) ||
            lowered != original.toLower())
            QFAIL(qPrintable(
                QStringLiteral("bad mapping in block U+%1").arg(static_cast<uint>(block), 4, 16, QLatin1Char('0'))));
    }
}

void LiveFilterTest::select_matching_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("selected");  // indexes into the lines below
    QTest::newRow("empty query selects all, in order") << QString() << QList<int>{0, 1, 2, 3};
    QTest::newRow("capitals find small letters") << "ROUTER" << QList<int>{0};
    QTest::newRow("small hex finds upper-case MACs") << "aa:bb" << QList<int>{0, 2};
    // No line has a space before 198, so nothing matches; a trimmed query would select all four
    // lines.
    QTest::newRow("query is not trimmed") << " 198" << QList<int>{};
    // The query lowers to i, U+0307 and stanbul, which is how the last line spells it.
    QTest::newRow("dotted capital I finds i and a dot above") << "İSTANBUL" << QList<int>{3};
    QTest::newRow("nothing matches") << "zzz" << QList<int>{};
}

void LiveFilterTest::select_matching() {
    QFETCH(QString, query);
    QFETCH(QList<int>, selected);
    const std::vector<std::string> lines = {
        "198.51.100.1       | 02:AA:BB:CC:DD:01    | Router/Admin",
        "198.51.100.2       | Unknown              | Network Device",
        "198.51.100.3       | 02:AA:BB:CC:DD:03    | \U0001F4BB PC",
        "198.51.100.4       | Unknown              | i\u0307stanbul",
    };
    std::vector<std::string> expected;
    for (const int index : selected) expected.push_back(lines[static_cast<std::size_t>(index)]);
    // Compares whole lines in their original spelling and order, so returning the lower-cased text
    // would fail.
    QCOMPARE(results::select_matching(lines, query.toStdString()), expected);
}

QTEST_GUILESS_MAIN(LiveFilterTest)
#include "tst_live_filter.moc"
