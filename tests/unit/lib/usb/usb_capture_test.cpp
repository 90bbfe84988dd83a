// A usbmon capture of the simulated bus, dissected by tshark: the descriptors and
// the SCSI traffic must decode, and nothing may be reported malformed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "lib/usb/usb_device.h"
#include "tests/unit/lib/usb/usb_test_fixture.h"

namespace usbtest {
namespace {

// Returns only what the command writes to standard output. A failed popen gives an empty string
// and the exit status is dropped, so a failing command shows up as missing text in the caller's
// checks.
std::string run(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// The configured path wins if it is executable. A value containing NOTFOUND, as CMake leaves after
// a failed search, is passed over for the two usual locations. An empty result means no tshark.
std::string tshark_path() {
    std::string configured = KORVANE_TSHARK;
    if (!configured.empty() && configured.find("NOTFOUND") == std::string::npos &&
        access(configured.c_str(), X_OK) == 0) {
        return configured;
    }
    for (const char *candidate : {"/usr/bin/tshark", "/usr/local/bin/tshark"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return "";
}

TEST_F(UsbTest, CaptureDissectsCleanlyWithTshark) {
    std::string tshark = tshark_path();
    if (tshark.empty()) {
        // On CI the dependencies are installed, so a missing tshark is a failure there.
        if (getenv("CI")) FAIL() << "tshark is not installed; tools/install-deps installs it";
        GTEST_SKIP() << "tshark is not installed (tools/install-deps installs it)";
    }
    // Must be a writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/korvane-usb-capture-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; the capture opens the file again by path.
    close(fd);
    sim::UsbmonPcap pcap;
    ASSERT_TRUE(pcap.open(path));
    // Recording starts before enumeration so that the descriptors are in the capture along with
    // the traffic that depends on them.
    host.record_to(&pcap);

    ASSERT_TRUE(host.enumerate()) << host.error;
    ASSERT_TRUE(host.start_functions()) << host.error;
    for (uint8_t index = 4; index <= 11; index++) host.read_string(index);
    EXPECT_EQ(host.inquiry().status, 0);
    EXPECT_EQ(host.test_unit_ready().status, 0);
    uint32_t blocks, size;
    EXPECT_TRUE(host.read_capacity(&blocks, &size));
    EXPECT_EQ(host.read_blocks(0, 1).status, 0);
    EXPECT_TRUE(host.cdc_open(0));
    EXPECT_EQ(host.cdc_write(0, {'h', 'i'}), 2u);
    const uint8_t note[] = {0x90, 0x3C, 0x7F};
    tud_midi_n_stream_write(0, 0, note, 3);
    host.midi_receive();
    // The host lets go of the recorder before it is closed, and the file is closed before tshark
    // reads it.
    host.record_to(nullptr);
    pcap.close();

    std::string quoted = std::string("'") + path + "'";
    // The full dissection is searched for descriptor fields, the one-line summary for SCSI
    // results. Empty output would pass the Malformed check, but not the searches for expected text
    // that follow.
    std::string detail = run(tshark + " -n -r " + quoted + " -V 2>/dev/null");
    std::string summary = run(tshark + " -n -r " + quoted + " 2>/dev/null");
    EXPECT_EQ(detail.find("Malformed"), std::string::npos) << detail.substr(0, 4000);
    const char *decoded[] = {
        "idVendor: Analog Devices, Inc. (0x0456)",
        "bInterfaceClass: Communications and CDC Control (0x02)",
        "bInterfaceClass: CDC-Data (0x0a)",
        "bInterfaceClass: Mass Storage (0x08)",
        "bInterfaceClass: HID (0x03)",
        "bInterfaceClass: Audio (0x01)",
        "Vendor Id: Analog D",
        "Product Id: MAX32690 EvKit",
    };
    for (const char *text : decoded) EXPECT_NE(detail.find(text), std::string::npos) << text;
    EXPECT_NE(summary.find("SCSI: Response LUN: 0x00 (Inquiry) (Good)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("SCSI: Response LUN: 0x00 (Read(10)) (Good)"), std::string::npos) << summary;
    // Setting this variable leaves the capture in place for inspection.
    if (getenv("KORVANE_KEEP_CAPTURE")) return;
    unlink(path);
}

}  // namespace
}  // namespace usbtest
