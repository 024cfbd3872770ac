// The HTTPS client's response reader, fed byte strings: every input gives the same outcome
// whole, byte by byte and in TLS-record-sized pieces.
#include <QtTest>

#include <string>
#include <string_view>

#include "platform/http_response_reader.h"

using namespace std::string_literals;
using platform::HttpResponseReader;
using State = HttpResponseReader::State;

// Feeds raw HTTP replies to HttpResponseReader and checks the state, status, body and redirect
// location it ends with. A table row holds the bytes, whether the peer then closes, and the result
// to expect. read() plays the connection: it cuts the input into pieces, signals the close if
// asked and copies what the reader reports into an Outcome. The test functions repeat that for
// several piece sizes, so a reader whose result depends on where a cut falls is caught. The two
// metatype declarations let std::string and State serve as column types, and have to stand at
// global scope.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(State)

namespace {

// Some rows spell this limit out as numbers: chunk size 40 is hex for 64, and the declared length
// of 65 is one more. They have to change with it.
constexpr std::size_t kMaxBody = 64;
constexpr std::size_t kHeadLimit = HttpResponseReader::kMaxHeadBytes;
constexpr std::size_t kLineLimit = HttpResponseReader::kMaxLineBytes;

// `fields` brings the CRLF of each of its lines; the CRLF added last is the blank line that ends
// the head. With empty `fields` the head gives neither length nor coding, so the body runs up to
// the close.
std::string head(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }
std::string with_length(const std::string& body) {
    return head("Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}
const std::string kChunked = head("Transfer-Encoding: chunked\r\n");
const std::string kChunkedOk = "2\r\nok\r\n0\r\n\r\n";

// A head of exactly `size` bytes, blank line included, padded by one long header.
std::string head_of_size(std::size_t size) {
    // These fixed bytes come to 43 and the closing CRLF pair to 4, so `size` must be at least 47.
    // Below that the unsigned subtraction wraps round and asks for a huge string.
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: ";
    return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
}

std::string empty_lines(std::size_t count) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) lines += "\r\n";
    return lines;
}

// A chunk-size line of exactly `size` bytes before its CRLF: size 2 and a padded extension.
std::string chunk_size_line_of(std::size_t size) { return "2;x=" + std::string(size - 4, 'e') + "\r\n"; }

struct Outcome {
    State state = State::Head;
    int status = 0;
    std::string body;
    std::string location;
};

// Stands in for one connection. Pieces go on being fed after the reader is done or has failed, so
// rows with surplus bytes also check that a final state holds.
Outcome read(const std::string& input, std::size_t piece, bool closed) {
    HttpResponseReader reader(kMaxBody);
    // `piece` must not be 0, or the loop would never advance. substr shortens the last piece by
    // itself, and an empty input means feed() isn't called at all.
    for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(std::string_view(input).substr(at, piece));
    if (closed) reader.end_of_stream();
    Outcome outcome{reader.state(), reader.status(), {}, reader.location()};
    // The body is taken in the Done state only, so a row that stops in Body expects an empty one
    // even though bytes have arrived.
    if (outcome.state == State::Done) outcome.body = reader.take_body();
    return outcome;
}

// Gives failure messages a readable state. The switch has no default, which lets a compiler warn
// when a new State lacks its case.
const char* name_of(State state) {
    switch (state) {
    case State::Head: return "Head";
    case State::Body: return "Body";
    case State::Done: return "Done";
    case State::Failed: return "Failed";
    }
    return "?";
}

}  // namespace

class HttpResponseReaderTest : public QObject {
    Q_OBJECT

private slots:
    void outcome_data() {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<bool>("closed");  // the peer closes after the input
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("body");
        // The std::string parameters turn literals into the column type; streamed directly, a
        // literal would be stored as a QString and not match. Status may be left out for failed
        // rows, as outcome() doesn't compare it there.
        const auto row = [](const char* name, const std::string& input, bool closed, State state, int status = 0,
                            const std::string& body = {}) {
            QTest::newRow(name) << input << closed << state << status << body;
        };
        const std::string json = R"({"ip":"203.0.113.7","org":"AS1"})";

        row("counted body", with_length(json), false, State::Done, 200, json);
        // A second, complete status line follows the counted bytes; the status must stay 200 and
        // not become 500.
        row("counted body, bytes after it ignored", with_length(json) + "HTTP/1.1 500 X\r\n\r\n", false, State::Done,
            200, json);
        row("body with head-like bytes in it", with_length("\r\n\r\nHTTP/1.1 404 X\r\n\r\n"), false, State::Done, 200,
            "\r\n\r\nHTTP/1.1 404 X\r\n\r\n");
        row("empty counted body", with_length(""), false, State::Done, 200);
        row("counted body cut short by the close", head("Content-Length: 10\r\n") + "12345", true, State::Failed);
        // The same bytes as the row above, but without the close: 5 of 10 bytes are no error while
        // more can come.
        row("counted body still coming", head("Content-Length: 10\r\n") + "12345", false, State::Body, 200);
        row("body up to the close", head("") + json, true, State::Done, 200, json);
        row("body up to the close, not closed yet", head("") + json, false, State::Body, 200);
        row("status without reason", "HTTP/1.0 404\r\nContent-Length: 2\r\n\r\nno", false, State::Done, 404, "no");
        row("header names in any case, values trimmed", head("cOnTeNt-LeNgTh: \t 2 \t\r\n") + "ok", false, State::Done,
            200, "ok");
        row("equal repeated lengths", head("Content-Length: 2\r\nContent-Length: 2\r\n") + "ok", false, State::Done,
            200, "ok");
        // Three bytes are sent, enough for either length, so the failure comes from the
        // disagreement and not from a short body.
        row("differing repeated lengths", head("Content-Length: 2\r\nContent-Length: 3\r\n") + "ok!", false,
            State::Failed);
        row("length not a number", head("Content-Length: -2\r\n") + "ok", false, State::Failed);
        row("interim 100 before the reply", "HTTP/1.1 100 Continue\r\n\r\n" + with_length(json), false, State::Done,
            200, json);
        // A 204 is over with its head. Were the length of 5 believed, the reader would sit in Body
        // waiting for bytes that never come.
        row("no content", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, State::Done, 204);

        row("chunked", kChunked + "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nTrailer: x\r\n\r\n", false, State::Done, 200,
            "hello world");
        row("chunked, upper-case hex", kChunked + "A\r\n0123456789\r\n0\r\n\r\n", false, State::Done, 200,
            "0123456789");
        row("chunked last among codings", head("Transfer-Encoding: gzip, Chunked\r\n") + "2\r\nok\r\n0\r\n\r\n", false,
            State::Done, 200, "ok");
        // The last chunk has come, but not the blank line that ends the trailers, so the close
        // still counts as a cut.
        row("chunked, trailers not over", kChunked + "2\r\nok\r\n0\r\n", true, State::Failed);
        row("chunk size not hex", kChunked + "zz\r\n" + json, false, State::Failed);
        // The value is only 2, so the count of digits is what is refused: 16 hex digits already
        // fill 64 bits, and leading zeros count too.
        row("chunk size with 17 digits", kChunked + "00000000000000002\r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("chunk data without its CRLF", kChunked + "2\r\nokX\r\n0\r\n\r\n", false, State::Failed);
        // Without chunked as the last coding there is no framing to read, so the bytes are handed
        // over as they came, still coded.
        row("other coding: body up to the close", head("Transfer-Encoding: gzip\r\n") + "zz", true, State::Done, 200,
            "zz");
        // If the length won, the reader would still be waiting for 99 bytes and end in Body.
        row("coding wins over a length",
            head("Transfer-Encoding: chunked\r\nContent-Length: 99\r\n") + "2\r\nok\r\n0\r\n\r\n", false, State::Done,
            200, "ok");

        row("body exactly the limit", with_length(std::string(kMaxBody, 'x')), false, State::Done, 200,
            std::string(kMaxBody, 'x'));
        // No body byte is sent: the declared length alone has to fail the reply.
        row("declared length over the limit", head("Content-Length: 65\r\n"), false, State::Failed);
        // There is no close here either; the 65th byte fails the reply as it arrives, so an
        // endless body can't pile up.
        row("body to the close over the limit", head("") + std::string(kMaxBody + 1, 'x'), false, State::Failed);
        // The first chunk fills the limit exactly, 0x40 being 64. The next one fails on its size
        // line, before any of its data, because 64 + 1 is over.
        row("chunks adding up over the limit", kChunked + "40\r\n" + std::string(64, 'x') + "\r\n1\r\n", false,
            State::Failed);

        row("not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n" + json, false, State::Failed);
        row("HTTP/2 status line", "HTTP/2 200 OK\r\n\r\n", false, State::Failed);
        row("status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, State::Failed);
        row("status under 100", "HTTP/1.1 099 OK\r\n\r\n", false, State::Failed);
        row("status glued to its reason", "HTTP/1.1 200OK\r\n\r\n", false, State::Failed);
        row("header without a colon", head("Broken\r\n"), false, State::Failed);
        row("header without a name", head(": x\r\n"), false, State::Failed);
        row("head ended by bare line feeds", "HTTP/1.1 200 OK\n\nok", true, State::Failed);
        // With no input, read() only calls end_of_stream(), so a close before the first byte must
        // count as a failure too.
        row("nothing at all, closed", "", true, State::Failed);

        // The status line as HTTP/1.1 writes it, and the empty lines llhttp skips before it.
        row("empty lines before the status line", "\r\n\r\n" + with_length(json), false, State::Done, 200, json);
        row("empty lines after an interim reply", "HTTP/1.1 100 Continue\r\n\r\n\r\n\r\n" + with_length(json), false,
            State::Done, 200, json);
        row("bare line feed before the status line", "\n"s + with_length(json), false, State::Failed);
        row("bare CR before the status line", "\r"s + with_length(json), false, State::Failed);
        row("space before the status line", " "s + with_length(json), false, State::Failed);
        row("version 1.2", "HTTP/1.2 200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::Failed);
        row("version 1.x", "HTTP/1.x 200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::Failed);
        row("version in lower case", "http/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::Failed);
        row("tab after the version", "HTTP/1.1\t200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::Failed);
        row("two spaces after the version", "HTTP/1.1  200 OK\r\nContent-Length: 2\r\n\r\nok", false, State::Failed);
        row("empty reason after its space", "HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok", false, State::Done, 200,
            "ok");
        row("reason with tabs and non-ASCII bytes", "HTTP/1.1 500 Ori\xc3\xabn\ttatie\r\nContent-Length: 2\r\n\r\nok",
            false, State::Done, 500, "ok");
        row("bare CR in the reason", "HTTP/1.1 200 O\rK\r\nContent-Length: 2\r\n\r\nok", false, State::Failed);
        // A \x escape swallows every hex digit after it, so the character that follows must not be
        // one. K ends it here; an A would change the byte.
        row("control character in the reason", "HTTP/1.1 200 O\x01K\r\nContent-Length: 2\r\n\r\nok", false,
            State::Failed);

        // Line ends inside the head are CRLF.
        row("status line ended by a bare line feed", "HTTP/1.1 200 OK\nContent-Length: 2\r\n\r\nok", true,
            State::Failed);
        row("header line ended by a bare line feed", head("X-A: one\nContent-Length: 2\r\n") + "ok", true,
            State::Failed);
        row("header lines parted by a bare CR", head("X-A: one\rContent-Length: 2\r\n") + "ok", true, State::Failed);
        row("bare CR before a line end", head("X-A: one\r\r\nContent-Length: 2\r\n") + "ok", true, State::Failed);

        // Field names are tokens, right before the colon; values hold no control character.
        row("space before the colon", head("Content-Length : 2\r\n") + "ok", true, State::Failed);
        row("tab before the colon", head("Content-Length\t: 2\r\n") + "ok", true, State::Failed);
        row("space inside a name", head("en-US Content-Type: text/xml\r\nContent-Length: 2\r\n") + "ok", true,
            State::Failed);
        // Holds all the punctuation HTTP allows in a token, next to letters and a digit, so a name
        // check that is too narrow shows up here.
        row("every token character in a name", head("X-$a_b!#%&'*+.^`|~9: v\r\nContent-Length: 2\r\n") + "ok", false,
            State::Done, 200, "ok");
        // The s suffix keeps the bytes after the NUL. A plain literal would end there when turned
        // into a std::string, and the row would test another input.
        row("NUL in a name", head("X-\0A: one\r\nContent-Length: 2\r\n"s) + "ok", true, State::Failed);
        row("DEL in a name", head("X-\x7f: one\r\nContent-Length: 2\r\n") + "ok", true, State::Failed);
        row("non-ASCII byte in a name", head("X-\xc3\xa9: one\r\nContent-Length: 2\r\n") + "ok", true, State::Failed);
        row("NUL in a value", head("X-A: o\0ne\r\nContent-Length: 2\r\n"s) + "ok", true, State::Failed);
        row("control character in a value", head("X-A: o\x1bne\r\nContent-Length: 2\r\n") + "ok", true, State::Failed);
        row("DEL in a value", head("X-A: o\x7fne\r\nContent-Length: 2\r\n") + "ok", true, State::Failed);
        row("tab and non-ASCII bytes in a value", head("X-A: o\tn\xc3\xa9\r\nContent-Length: 2\r\n") + "ok", false,
            State::Done, 200, "ok");
        row("empty value", head("X-A:\r\nContent-Length: 2\r\n") + "ok", false, State::Done, 200, "ok");
        // An interim head is dropped, but it is checked as strictly as the final one; the valid
        // reply after it doesn't save it.
        row("interim head with space before a colon", "HTTP/1.1 100 Continue\r\nX-A : one\r\n\r\n" + with_length(json),
            false, State::Failed);

        // A folded line continues the value above it, joined by a space; it is no field of its own.
        row("folded line that looks like a length", head("X-A: one\r\n Content-Length: 2\r\n") + "okay", true,
            State::Done, 200, "okay");
        // The coding stays part of X-A's value, so the chunk framing itself comes back as the
        // body: "2", "ok", "0" and their line ends. Had the coding counted, the body would be
        // "ok".
        row("folded line that looks like chunked", head("X-A: one\r\n\tTransfer-Encoding: chunked\r\n") + kChunkedOk,
            true, State::Done, 200, kChunkedOk);
        // Joined by a space, the value reads "2 2", which is no number. It isn't treated as two
        // equal lengths, which would be accepted.
        row("folded length", head("Content-Length: 2\r\n 2\r\n") + "okok", true, State::Failed);
        // Here the join matters the other way: the list is only complete with its folded part, and
        // that part makes chunked the last coding.
        row("folded coding list", head("Transfer-Encoding: gzip,\r\n  chunked\r\n") + kChunkedOk, false, State::Done,
            200, "ok");
        // There is no field above the fold to continue, as the status line isn't one.
        row("fold on the first header line", "HTTP/1.1 200 OK\r\n Content-Length: 2\r\n\r\nok", true, State::Failed);
        row("folded line with a control character", head("X-A: one\r\n t\x01wo\r\nContent-Length: 2\r\n") + "ok", true,
            State::Failed);

        // Transfer-Encoding lines make one list; its empty elements count for nothing.
        row("empty coding in a later line", head("Transfer-Encoding: chunked\r\nTransfer-Encoding:\r\n") + kChunkedOk,
            false, State::Done, 200, "ok");
        row("empty codings around chunked", head("Transfer-Encoding: , chunked ,,\r\n") + kChunkedOk, false,
            State::Done, 200, "ok");
        // Together the lines read "chunked, gzip". Chunked is no longer last, so the body is taken
        // raw up to the close.
        row("coding in a later line after chunked",
            head("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n") + "zz", true, State::Done, 200, "zz");

        // Chunk framing lines and trailers, read as strictly as the head.
        row("chunk extensions, quoted and spaced", kChunked + "2 ; a ; b = \"x \\\" y\";c=d\r\nok\r\n0\r\n\r\n", false,
            State::Done, 200, "ok");
        row("chunk extension without a name", kChunked + "2;=x\r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("chunk extension quote not closed", kChunked + "2;a=\"x\r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("chunk extension with a control character", kChunked + "2;a=\x01\r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("space before a chunk size", kChunked + " 2\r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("bare CR after a chunk size", kChunked + "2\r\r\nok\r\n0\r\n\r\n", false, State::Failed);
        // White space after a size or an extension stands only before ';' or '=' (llhttp's
        // response corpus has the first three).
        row("trailing spaces on chunk sizes",
            kChunked +
                "25  \r\nThis is the data in the first chunk\r\n\r\n1C\r\nand this is the second one\r\n\r\n0  "
                "\r\n\r\n",
            false, State::Failed);
        row("space after a chunk size", kChunked + "2 \r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("tab after a chunk size", kChunked + "2\t\r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("space after the last chunk's size", kChunked + "2\r\nok\r\n0 \r\n\r\n", false, State::Failed);
        row("space after a chunk extension", kChunked + "2;a \r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("space after a chunk extension's value", kChunked + "2;a=b\t\r\nok\r\n0\r\n\r\n", false, State::Failed);
        row("tabs around ';' and '='", kChunked + "2\t;\ta\t=\tb\r\nok\r\n0\r\n\r\n", false, State::Done, 200, "ok");
        row("folded trailer", kChunked + "2\r\nok\r\n0\r\nT: a\r\n b\r\n\r\n", false, State::Done, 200, "ok");
        row("trailer without a colon", kChunked + "2\r\nok\r\n0\r\nBroken\r\n\r\n", false, State::Failed);
        row("trailer with space before the colon", kChunked + "2\r\nok\r\n0\r\nT : a\r\n\r\n", false, State::Failed);
        row("trailer with a NUL", kChunked + "2\r\nok\r\n0\r\nT: \0\r\n\r\n"s, false, State::Failed);
        // The first trailer line can't be a fold, because the last chunk's size line is no field
        // to continue.
        row("trailer section starting with white space", kChunked + "2\r\nok\r\n0\r\n a\r\n\r\n", false, State::Failed);
        row("trailer ended by a bare line feed", kChunked + "2\r\nok\r\n0\r\nT: a\nU: b\r\n\r\n", false, State::Failed);

        // The limits, judged the same whatever the cut.
        row("head of exactly the limit", head_of_size(kHeadLimit) + "ok", false, State::Done, 200, "ok");
        row("head one byte over the limit", head_of_size(kHeadLimit + 1) + "ok", false, State::Failed);
        row("head of 200 KB", head_of_size(200 * 1000) + "ok", false, State::Failed);
        // Cutting off the final four bytes, the two CRLFs, leaves exactly the limit with no end in
        // sight. Any end would now lie beyond it, so the reader gives up without waiting.
        row("head over the limit, end not yet come", head_of_size(kHeadLimit + 4).substr(0, kHeadLimit), false,
            State::Failed);
        // Only the final line feed is missing and it would still fit, so the reader goes on
        // waiting. Status is expected as 0: it isn't reported before the head is complete.
        row("head just under the limit, end not yet come", head_of_size(kHeadLimit).substr(0, kHeadLimit - 1), false,
            State::Head);
        // Three empty lines are 6 bytes and use up the head's allowance: 6 + (limit - 6) is just
        // the limit. The next row, with limit - 5, makes limit + 1.
        row("empty lines and head together of exactly the limit", empty_lines(3) + head_of_size(kHeadLimit - 6) + "ok",
            false, State::Done, 200, "ok");
        row("empty lines and head together one byte over", empty_lines(3) + head_of_size(kHeadLimit - 5) + "ok", false,
            State::Failed);
        row("empty lines alone over the limit", empty_lines(kHeadLimit / 2) + with_length(json), false, State::Failed);
        // The interim head's fixed bytes come to 30 (23 for the status line, 3 for the name, 4 for
        // the end), so it is exactly at the limit too. Both pass because the count starts anew
        // with each head.
        row("interim heads each within the limit",
            "HTTP/1.1 100 Continue\r\nX: " + std::string(kHeadLimit - 30, 'p') + "\r\n\r\n" + head_of_size(kHeadLimit) +
                "ok",
            false, State::Done, 200, "ok");
        // The limit leaves out the CRLF, so this line with its end takes two bytes more than the
        // limit and still passes.
        row("chunk-size line of exactly the limit", kChunked + chunk_size_line_of(kLineLimit) + "ok\r\n0\r\n\r\n",
            false, State::Done, 200, "ok");
        row("chunk-size line one byte over", kChunked + chunk_size_line_of(kLineLimit + 1) + "ok\r\n0\r\n\r\n", false,
            State::Failed);
        row("chunk-size line of 200 KB", kChunked + chunk_size_line_of(200 * 1000) + "ok\r\n0\r\n\r\n", false,
            State::Failed);
        // "T: " is 3 bytes, and 3 + (limit - 2) is one over the limit.
        row("trailer line one byte over",
            kChunked + "2\r\nok\r\n0\r\nT: " + std::string(kLineLimit - 2, 't') + "\r\n\r\n", false, State::Failed);
    }
    void outcome() {
        QFETCH(std::string, input);
        QFETCH(bool, closed);
        QFETCH(State, state);
        QFETCH(int, status);
        QFETCH(std::string, body);
        // In order: the whole input at once, single bytes, the largest plaintext of a TLS record,
        // and 7, which makes cuts fall at odd places inside names, sizes and line ends.
        for (const std::size_t piece : {input.size() + 1, std::size_t{1}, std::size_t{16 * 1024}, std::size_t{7}}) {
            const Outcome got = read(input, piece, closed);
            const QByteArray where = "in pieces of " + QByteArray::number(piece);
            QVERIFY2(got.state == state, where + ": state " + name_of(got.state));
            // After a failure only the state is compared; status and body of such rows are mere
            // defaults.
            if (state == State::Failed) continue;
            QVERIFY2(got.status == status, where + ": status " + QByteArray::number(got.status));
            QVERIFY2(got.body == body, where + ": body " + QByteArray::fromStdString(got.body).left(80));
        }
    }

    void redirect_location_data() {
        QTest::addColumn<std::string>("field");
        QTest::addColumn<std::string>("location");
        QTest::newRow("trimmed") << "Location:  https://localhost/v2?x=1 \r\n"s
                                 << "https://localhost/v2?x=1"s;
        // Each continuation line stands for one space, whatever white space surrounds it.
        QTest::newRow("folded") << "Location: https://localhost/v2 \t\r\n \t?x=1\r\n\t\r\n"s
                                << "https://localhost/v2 ?x=1"s;
    }
    // Single bytes matter for folds: at a line's CRLF the reader can't know yet whether the value
    // is over, as the next byte may be white space that continues it.
    void redirect_location() {
        QFETCH(std::string, field);
        QFETCH(std::string, location);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
            // The zero length completes the reply without a close.
            const Outcome got = read("HTTP/1.1 301 Moved\r\n" + field + "Content-Length: 0\r\n\r\n", piece, false);
            QVERIFY(got.state == State::Done);
            QCOMPARE(got.status, 301);
            // In the folded row the second continuation holds only a tab. It adds a space at the
            // end of the value, which trimming then removes.
            QCOMPARE(got.location, location);
        }
    }
};

QTEST_GUILESS_MAIN(HttpResponseReaderTest)
#include "tst_http_response_reader.moc"
