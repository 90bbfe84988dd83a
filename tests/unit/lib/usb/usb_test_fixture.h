// GoogleTest fixtures over the test device: a fresh device and host per test.
#pragma once

#include <gtest/gtest.h>

#include "tests/unit/lib/usb/usb_test_device.h"

namespace usbtest {

class UsbTest : public ::testing::Test {
protected:
    void SetUp() override { start_device(); }
    void TearDown() override { host.bus_reset(); }  // unconfigures the device for the next test
    sim::UsbHost host{pump};
};

// UsbTest after a successful enumeration.
class UsbMountedTest : public UsbTest {
protected:
    void SetUp() override {
        UsbTest::SetUp();
        ASSERT_TRUE(host.enumerate()) << host.error;
    }
};

}  // namespace usbtest
