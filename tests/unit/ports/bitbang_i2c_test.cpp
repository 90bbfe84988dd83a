// The bit-banged I2C controller against a target on the wires, over the
// simulated chip's pads: what the target hears and answers, a missing
// device, clock stretching and its timeout, and lines that fail in the
// middle of a transfer (which must never pass for an acknowledge).
#include "shared-bindings/bitbangio/I2C.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/analog/chip/model/i2c_wires.h"
#include "ports/analog/peripherals/max32690/pins.h"
#include "py/moderrno.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "sim/pins.h"
#include "tests/unit/py/container_fixture.h"

namespace {

using ctest::exception_text;
using ctest::raised;

constexpr unsigned SCL = 1 * 32 + 20, SDA = 1 * 32 + 21;  // P1_20, P1_21

// Answers address 0x42 and logs what it is asked, in the order asked.
class logging_target : public chip_i2c_target {
public:
    logging_target() : chip_i2c_target(0x42) {}
    void start() override { log += "start "; }
    void stop() override { log += "stop "; }
    bool address_matched(bool read) override {
        log += read ? "r " : "w ";
        return true;
    }
    bool write(uint8_t byte) override {
        log += std::to_string(byte) + " ";
        return byte != 0xEE;  // refuses this one
    }
    uint8_t read() override {
        log += "read ";
        return next++;
    }

    std::string log;
    uint8_t next = 0xA0;
};

logging_target target;
const uint64_t STRETCH_NS = 40000;
chip_i2c_wires *wires() {
    static chip_i2c_wires *bus = [] {
        std::string problem;
        chip_i2c_wires *made = chip_i2c_wires_on(SCL, SDA, 4700, problem);
        chip_i2c_wires_attach(made, &target, STRETCH_NS);
        return made;
    }();
    return bus;
}

// A line that passes every operation to its DigitalInOut until the n-th
// call of the kind chosen fails (0: none).
struct flaky_line_obj_t {
    gk_obj_base_t base;
    gk_obj_t inner;
    int fail_set_low;  // the n-th set_value(false)
    int fail_input;    // the n-th switch_to_input
};

flaky_line_obj_t *flaky(gk_obj_t self) { return gk_obj_cast<flaky_line_obj_t>(self); }

bool fails(int &countdown) { return countdown > 0 && --countdown == 0; }

void flaky_deinit(gk_obj_t self) { digitalinout_protocol_deinit(flaky(self)->inner); }
bool flaky_deinited(gk_obj_t self) { return digitalinout_protocol_deinited(flaky(self)->inner); }
digitalinout_result_t flaky_switch_to_input(gk_obj_t self, digitalio_pull_t pull) {
    if (fails(flaky(self)->fail_input)) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return digitalinout_protocol_switch_to_input(flaky(self)->inner, pull);
}
digitalinout_result_t flaky_switch_to_output(gk_obj_t self, bool value, digitalio_drive_mode_t mode) {
    return digitalinout_protocol_switch_to_output(flaky(self)->inner, value, mode);
}
digitalinout_result_t flaky_set_value(gk_obj_t self, bool value) {
    if (!value && fails(flaky(self)->fail_set_low)) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return digitalinout_protocol_set_value(flaky(self)->inner, value);
}
digitalinout_result_t flaky_get_value(gk_obj_t self, bool *value) {
    return digitalinout_protocol_get_value(flaky(self)->inner, value);
}

constexpr digitalinout_p_t flaky_protocol = {
    .name = GK_QSTR_DigitalInOut,
    .deinit = flaky_deinit,
    .deinited = flaky_deinited,
    .switch_to_input = flaky_switch_to_input,
    .switch_to_output = flaky_switch_to_output,
    .get_direction = nullptr,
    .set_value = flaky_set_value,
    .get_value = flaky_get_value,
    .set_drive_mode = nullptr,
    .get_drive_mode = nullptr,
    .set_pull = nullptr,
    .get_pull = nullptr,
};

GK_DEFINE_CONST_OBJ_TYPE(flaky_line_type, GK_QSTR_DigitalInOut, GK_TYPE_FLAG_NONE, protocol, &flaky_protocol);

class BitbangI2C : public ctest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        gk_init();
        reset_all_pins();
        wires();
        target.log.clear();
    }

    bitbangio_i2c_obj_t *bus(gk_obj_t sda, uint32_t timeout = 255) {
        auto *self = gk_obj_malloc(bitbangio_i2c_obj_t, &bitbangio_i2c_type);
        shared_module_bitbangio_i2c_construct(self, GK_OBJ_FROM_PTR(&pin_P1_20), sda, 100000, timeout);
        return self;
    }

    gk_obj_t flaky_sda(int fail_set_low, int fail_input) {
        bool owns;
        auto *line = gk_obj_malloc(flaky_line_obj_t, &flaky_line_type);
        line->inner = digitalinout_protocol_from_pin(GK_OBJ_FROM_PTR(&pin_P1_21), qstr_from_str("sda"), false,
                                                     false, &owns);
        line->fail_set_low = fail_set_low;
        line->fail_input = fail_input;
        return GK_OBJ_FROM_PTR(line);
    }
};

TEST_F(BitbangI2C, TheTargetHearsTheTransferInOrderAndAnswersIt) {
    bitbangio_i2c_obj_t *self = bus(GK_OBJ_FROM_PTR(&pin_P1_21));
    // The bus begins with a stop: from an idle bus its SDA low is a start.
    EXPECT_EQ(target.log, "start stop ");
    target.log.clear();
    const uint8_t out[] = {0x10, 0x20};
    EXPECT_EQ(shared_module_bitbangio_i2c_write(self, 0x42, out, 2, false), 0);
    uint8_t in[3] = {};
    EXPECT_EQ(shared_module_bitbangio_i2c_read(self, 0x42, in, 3), 0);
    EXPECT_EQ(target.log, "start w 16 32 start r read read read stop ");
    EXPECT_EQ(in[0], 0xA0);
    EXPECT_EQ(in[1], 0xA1);
    EXPECT_EQ(in[2], 0xA2);
    // A byte it refuses ends the write with EIO, and a stop.
    target.log.clear();
    const uint8_t refused[] = {0xEE, 0x01};
    EXPECT_EQ(shared_module_bitbangio_i2c_write(self, 0x42, refused, 2, true), GK_EIO);
    EXPECT_EQ(target.log, "start w 238 stop ");
    EXPECT_TRUE(sim_pin_level(SCL) && sim_pin_level(SDA));  // the bus is idle again
}

TEST_F(BitbangI2C, AnAddressNobodyAnswersIsNoDevice) {
    bitbangio_i2c_obj_t *self = bus(GK_OBJ_FROM_PTR(&pin_P1_21));
    EXPECT_EQ(shared_module_bitbangio_i2c_write(self, 0x43, nullptr, 0, true), GK_ENODEV);
    uint8_t in[1];
    EXPECT_EQ(shared_module_bitbangio_i2c_read(self, 0x43, in, 1), GK_ENODEV);
    EXPECT_FALSE(shared_module_bitbangio_i2c_probe(self, 0x43));
    EXPECT_TRUE(shared_module_bitbangio_i2c_probe(self, 0x42));
}

TEST_F(BitbangI2C, AStretchedClockIsWaitedForUpToTheTimeout) {
    // The target holds SCL 40 µs after each acknowledge: 255 polls of 1 µs
    // wait it out, 10 do not.
    bitbangio_i2c_obj_t *patient = bus(GK_OBJ_FROM_PTR(&pin_P1_21));
    const uint8_t out[] = {1, 2, 3};
    EXPECT_EQ(shared_module_bitbangio_i2c_write(patient, 0x42, out, 3, true), 0);
    EXPECT_EQ(target.log, "start stop start w 1 2 3 stop ");
    shared_module_bitbangio_i2c_deinit(patient);

    bitbangio_i2c_obj_t *hasty = bus(GK_OBJ_FROM_PTR(&pin_P1_21), 10);
    EXPECT_EQ(exception_text(raised([&] { shared_module_bitbangio_i2c_write(hasty, 0x42, out, 3, true); })),
              "TimeoutError: timeout too long");
}

TEST_F(BitbangI2C, AFailedLineIsAnErrorNeverAnAcknowledge) {
    // The second SDA read is the data byte's acknowledge.
    bitbangio_i2c_obj_t *self = bus(flaky_sda(0, 2));
    const uint8_t out[] = {0x55};
    EXPECT_EQ(shared_module_bitbangio_i2c_write(self, 0x42, out, 1, true), GK_EIO);
    EXPECT_EQ(target.log, "start stop start w 85 stop ");
    // The address's acknowledge read fails: EIO, not "no device".
    flaky(self->sda)->fail_input = 1;
    EXPECT_EQ(shared_module_bitbangio_i2c_write(self, 0x42, out, 1, true), GK_EIO);
    flaky(self->sda)->fail_input = 1;
    EXPECT_EQ(exception_text(raised([&] { shared_module_bitbangio_i2c_probe(self, 0x42); })),
              "OSError: [Errno 5] Input/output error");
}

TEST_F(BitbangI2C, AStopThatCannotBeSentFailsTheConstructionAndFreesThePins) {
    gk_obj_t sda = flaky_sda(1, 0);
    EXPECT_EQ(exception_text(raised([&] { bus(sda); })), "OSError: [Errno 5] Input/output error");
    EXPECT_TRUE(common_hal_mcu_pin_is_free(&pin_P1_20));  // the line made for SCL went with it
    EXPECT_FALSE(digitalinout_protocol_deinited(sda));    // the program's own line is left alone
}

}  // namespace
