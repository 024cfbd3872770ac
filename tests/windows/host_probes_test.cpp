// The host probes on Windows: the ping and arp argument vectors, MAC parsing of Windows
// "arp -a" output, and get_mac_address through a stand-in arp.exe next to this program.

#include "discovery/host_probes.h"

#include "harness.h"
#include "win_test_util.h"

#include <windows.h>

#include <string>
#include <vector>

using Argv = std::vector<std::string>;

namespace {

// The address must come through as one unchanged element, even when it is incomplete or holds a
// space or an ampersand: nothing at this level splits, quotes or validates it.
void utility_argument_vectors() {
    struct Row {
        std::string address;
        Argv ping;
        Argv arp;
    };
    const std::vector<Row> table = {
        {"192.168.1.7", {"ping", "-n", "1", "-w", "60", "192.168.1.7"}, {"arp", "-a", "192.168.1.7"}},
        {"192.168.11", {"ping", "-n", "1", "-w", "60", "192.168.11"}, {"arp", "-a", "192.168.11"}},
        {"7", {"ping", "-n", "1", "-w", "60", "7"}, {"arp", "-a", "7"}},
        {"a b&c", {"ping", "-n", "1", "-w", "60", "a b&c"}, {"arp", "-a", "a b&c"}},
    };
    for (const Row& row : table) {
        harness::current_row() = row.address;
        CHECK(discovery::ping_command(row.address) == row.ping);
        CHECK(discovery::arp_command(row.address) == row.arp);
    }
    // The loop leaves its last address as the row name, so these checks need a name of their own.
    harness::current_row() = "option-like addresses";
    // Windows utilities read a leading dash or slash as an option, so such an address must be
    // refused before it reaches a command line.
    CHECK(!discovery::safe_as_argument("-t"));
    CHECK(!discovery::safe_as_argument("/t"));
    CHECK(discovery::safe_as_argument("10.0.0.1"));
}

// Wine's ping exits 0 whether or not a reply came, so only its start is judged here.
void ping_is_found_by_name() {
    const auto options = platform::make_hidden_launch_options();
    const platform::ProcessResult r =
        win_test::run_tolerant(discovery::ping_command("127.0.0.1"), *options, platform::ChildOutput::Discard);
    CHECK(r.started);
}

// Windows arp prints an "Interface:" line, column headings and CRLF line ends; a Hebrew
// Windows prints its labels in code page 1255.
const std::string english =
    "\r\nInterface: 10.0.0.15 --- 0x4\r\n"
    "  Internet Address      Physical Address      Type\r\n"
    "  10.0.0.1              00-1a-2b-3c-4d-5e     dynamic   \r\n"
    "  10.0.0.7              00-aa-bb-cc-dd-ee\r\n"
    "  10.0.0.255            ff-ff-ff-ff-ff-ff     static    \r\n";
const std::string hebrew =  // "ממשק:", "כתובת אינטרנט", "כתובת פיזית", "סוג", "דינמי"
    "\r\n\xee\xee\xf9\xf7: 192.168.5.20 --- 0xb\r\n"
    "  \xeb\xfa\xe5\xe1\xfa \xe0\xe9\xf0\xe8\xf8\xf0\xe8        \xeb\xfa\xe5\xe1\xfa \xf4\xe9\xe6\xe9\xfa"
    "           \xf1\xe5\xe2\r\n"
    "  192.168.5.1           00-11-22-33-44-55     \xe3\xe9\xf0\xee\xe9\r\n";

void arp_output_parsing() {
    struct Row {
        const char* label;
        std::string output;
        std::string address;
        std::string expected;
    };
    const std::vector<Row> table = {
        {"entry line, upper-cased", english, "10.0.0.255", "FF-FF-FF-FF-FF-FF"},
        {"interface line holding the address first", english, "10.0.0.1", "INTERFACE:"},
        {"MAC last on a CRLF line", english, "10.0.0.7", "00-AA-BB-CC-DD-EE"},
        {"no line with the address", english, "10.0.0.9", "Unknown"},
        {"Hebrew entry line", hebrew, "192.168.5.1", "00-11-22-33-44-55"},
        {"Hebrew interface label", hebrew, "192.168.5.20", "\xd7\x9e\xd7\x9e\xd7\xa9\xd7\xa7:"},
        {"unassigned byte inside the MAC", "  10.0.0.2   00-1a\x81-2b-3c\r\n", "10.0.0.2", "00-1A-2B-3C"},
        {"unassigned byte inside the address", "  10.0\xff.0.2   00-1a-2b\r\n", "10.0.0.2", "00-1A-2B"},
        {"no-break space separates words",
         "10.0.0.4\xa0"
         "00-0d-0e\r\n",
         "10.0.0.4", "00-0D-0E"},
        {"colons", "  10.0.0.5   aa:bb:cc:dd:ee:ff   dynamic\r\n", "10.0.0.5", "AA:BB:CC:DD:EE:FF"},
        {"line without a MAC passed over", "  10.0.0.3   (incomplete)\r\n  10.0.0.3   00-11-22-33-44-55   dynamic\r\n",
         "10.0.0.3", "00-11-22-33-44-55"},
        {"no entries", "No ARP Entries Found.\r\n", "10.0.0.1", "Unknown"},
        {"empty output", "", "10.0.0.1", "Unknown"},
    };
    for (const Row& row : table) {
        harness::current_row() = row.label;
        CHECK_EQ(discovery::parse_arp_output(row.output, row.address), row.expected);
    }
}

void set_env(const char* name, const std::string& value) { SetEnvironmentVariableA(name, value.c_str()); }

// "arp" is taken from this program's directory, where the stand-in sits, made the
// system folder for the test.
void mac_lookup_through_the_arp_utility() {
    struct Row {
        const char* label;
        std::string address;      // handed to get_mac_address
        std::string arp_expects;  // the address the stand-in answers for
        std::string output;
        int exit_code;
        std::string expected;
    };
    const std::vector<Row> table = {
        {"entry found", "10.0.0.255", "10.0.0.255", english, 0, "FF-FF-FF-FF-FF-FF"},
        {"non-zero exit ignores the output", "10.0.0.255", "10.0.0.255", english, 1, "Unknown"},
        {"code page 1255 output", "192.168.5.1", "192.168.5.1", hebrew, 0, "00-11-22-33-44-55"},
        {"address with a space stays one argument", "10.0.0.1 x", "10.0.0.1 x", "  10.0.0.1 x  00-01-02\r\n", 0,
         "00-01-02"},
        {"empty output", "10.0.0.1", "10.0.0.1", "", 0, "Unknown"},
        {"option-like address never handed over", "-a", "-a", "  -a  00-01-02\r\n", 0, "Unknown"},
    };
    const auto options = platform::make_hidden_launch_options();
    platform::set_system_folder_for_tests(win_test::own_directory());
    for (const Row& row : table) {
        harness::current_row() = row.label;
        set_env("CORVANE_FAKE_ARP_ADDRESS", row.arp_expects);
        set_env("CORVANE_FAKE_ARP_OUTPUT", win_test::hex(row.output));
        set_env("CORVANE_FAKE_ARP_EXIT", std::to_string(row.exit_code));
        CHECK_EQ(discovery::get_mac_address(row.address, *options), row.expected);
    }
    // Ends the override, so that a case added after this one does not look for system programs in
    // the test directory.
    platform::set_system_folder_for_tests({});
}

}  // namespace

int main() {
    return harness::run({
        {"utility_argument_vectors", utility_argument_vectors},
        {"ping_is_found_by_name", ping_is_found_by_name},
        {"arp_output_parsing", arp_output_parsing},
        {"mac_lookup_through_the_arp_utility", mac_lookup_through_the_arp_utility},
    });
}
