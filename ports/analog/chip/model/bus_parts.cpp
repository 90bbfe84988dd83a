// The part kinds of the bus devices: each part reads its settings from the
// parts file, holds the device (i2c_devices.h, spi_devices.h) and attaches
// it to the bus it names, and keeps what outlives a reset of the board (an
// EEPROM's or a flash chip's memory, a sensor's temperature, whether a bus
// is held).
//
//   i2c-eeprom NAME bus=i2cN [address=0x50] [file=PATH] [write-ms=5]
//   i2c-sensor NAME bus=i2cN [address=0x48] [temperature=25]
//              command temperature=<degrees Celsius>
//   i2c-nack   NAME bus=i2cN address=A [at=address|data]
//   i2c-stuck  NAME bus=i2cN [held=yes|no]        commands hold, release
//   spi-flash  NAME bus=spiN [cs=PIN] [size=1M] [file=PATH]
//   spi-loopback NAME bus=spiN
// The UART parts are in uart_parts.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ports/analog/chip/model/chip_model.h"
#include "ports/analog/chip/model/i2c_devices.h"
#include "ports/analog/chip/model/spi_devices.h"
#include "sim/nv_memory.h"
#include "sim/parts.h"

void chip_uart_parts_register();

namespace {

const char *const I2C_BUSES[] = {"i2c0", "i2c1", "i2c2", nullptr};
const char *const SPI_BUSES[] = {"spi0", "spi1", "spi2", "spi3", "spi4", nullptr};
const char *const NACK_AT[] = {"address", "data", nullptr};
const char *const YES_NO[] = {"no", "yes", nullptr};
static_assert(sizeof I2C_BUSES / sizeof *I2C_BUSES == CHIP_I2C_BUSES + 1);
static_assert(sizeof SPI_BUSES / sizeof *SPI_BUSES == CHIP_SPI_BUSES + 1);

int take_bus(sim_part_spec &spec, const char *const *buses) {
    if (!spec.has("bus")) {
        spec.fail("bus= is required");
        return -1;
    }
    return spec.take_choice("bus", buses, -1);
}

// Attaches an I2C device, or explains why its address is taken.
void attach_i2c(sim_part_spec &spec, int bus, chip_i2c_target *device) {
    if (spec.ok() && chip_i2c_attach(unsigned(bus), device)) {
        char why[64];
        snprintf(why, sizeof why, "another device answers 0x%02x on %s", device->address(), I2C_BUSES[bus]);
        spec.fail(why);
    }
}

// A part whose device keeps its memory across a reset of the board (and, in
// a file, across runs).
template <typename Device>
class memory_part : public sim_part {
public:
    using sim_part::sim_part;
    std::string save() const override { return memory_.save(); }
    void restore(const std::string &state) override {
        memory_.restore(state);
        device_->set_memory(memory_.data());
    }

protected:
    // Opens the memory, or fails the spec.
    bool open_memory(sim_part_spec &spec, size_t size, const std::string &file) {
        std::string problem = memory_.open(size, file, 0xFF);
        if (!problem.empty()) {
            spec.fail(problem);
        }
        return problem.empty();
    }

    sim_nv_memory memory_;
    std::unique_ptr<Device> device_;
};

class eeprom_part : public memory_part<chip_i2c_eeprom> {
public:
    explicit eeprom_part(sim_part_spec &spec) : memory_part(spec.name, "i2c-eeprom") {
        int bus = take_bus(spec, I2C_BUSES);
        int address = int(spec.take_int("address", 0, 127, 0x50));
        std::string file = spec.take_text("file", "");
        double write_ms = spec.take_real("write-ms", 0, 1000, 5);
        if (spec.ok() && open_memory(spec, chip_i2c_eeprom::SIZE, file)) {
            device_ = std::make_unique<chip_i2c_eeprom>(address, memory_.data(), uint64_t(write_ms * 1e6));
            attach_i2c(spec, bus, device_.get());
        }
    }
};

class sensor_part : public sim_part {
public:
    explicit sensor_part(sim_part_spec &spec) : sim_part(spec.name, "i2c-sensor") {
        int bus = take_bus(spec, I2C_BUSES);
        int address = int(spec.take_int("address", 0, 127, 0x48));
        double celsius = spec.take_real("temperature", MIN_CELSIUS, MAX_CELSIUS, 25);
        if (spec.ok()) {
            device_ = std::make_unique<chip_i2c_sensor>(address, celsius);
            attach_i2c(spec, bus, device_.get());
        }
    }
    const char *commands() const override { return "temperature="; }
    std::string check_command(const std::string &command) const override {
        double celsius;
        if (!parse(command, celsius)) {
            return name() + " (i2c-sensor) takes temperature=<degrees from -327.68 to 327.67>";
        }
        return "";
    }
    void command(const std::string &command) override {
        double celsius;
        if (parse(command, celsius)) {
            device_->set_temperature(celsius);
            sim_parts_state_changed();
        }
    }
    std::string save() const override { return std::to_string(device_->temperature_hundredths()); }
    void restore(const std::string &state) override { device_->set_temperature(atoi(state.c_str()) / 100.0); }

private:
    static constexpr double MIN_CELSIUS = -327.68, MAX_CELSIUS = 327.67;

    static bool parse(const std::string &command, double &celsius) {
        const char *prefix = "temperature=";
        if (command.compare(0, strlen(prefix), prefix) != 0) {
            return false;
        }
        const char *text = command.c_str() + strlen(prefix);
        char *end;
        celsius = strtod(text, &end);
        return end != text && *end == 0 && celsius >= MIN_CELSIUS && celsius <= MAX_CELSIUS;
    }

    std::unique_ptr<chip_i2c_sensor> device_;
};

class nack_part : public sim_part {
public:
    explicit nack_part(sim_part_spec &spec) : sim_part(spec.name, "i2c-nack") {
        int bus = take_bus(spec, I2C_BUSES);
        if (!spec.has("address")) {
            spec.fail("address= is required");
        }
        int address = int(spec.take_int("address", 0, 127, 0));
        bool data = spec.take_choice("at", NACK_AT, 0) == 1;
        if (spec.ok()) {
            device_ = std::make_unique<chip_i2c_refuser>(address, data);
            attach_i2c(spec, bus, device_.get());
        }
    }

private:
    std::unique_ptr<chip_i2c_refuser> device_;
};

class stuck_part : public sim_part {
public:
    explicit stuck_part(sim_part_spec &spec) : sim_part(spec.name, "i2c-stuck") {
        int bus = take_bus(spec, I2C_BUSES);
        bool held = spec.take_choice("held", YES_NO, 1) == 1;
        if (spec.ok()) {
            device_ = std::make_unique<chip_i2c_clock_holder>(held);
            held_ = held;
            chip_i2c_attach(unsigned(bus), device_.get());
        }
    }
    const char *commands() const override { return "hold release"; }
    void command(const std::string &command) override {
        set(command == "hold");
        sim_parts_state_changed();
    }
    std::string save() const override { return held_ ? "held" : "free"; }
    void restore(const std::string &state) override { set(state == "held"); }

private:
    void set(bool held) {
        held_ = held;
        device_->set_holding(held);
    }

    std::unique_ptr<chip_i2c_clock_holder> device_;
    bool held_ = true;
};

class flash_part : public memory_part<chip_spi_nor_flash> {
public:
    explicit flash_part(sim_part_spec &spec) : memory_part(spec.name, "spi-flash") {
        int bus = take_bus(spec, SPI_BUSES);
        int cs = spec.take_pin("cs", false);
        long size = spec.take_int("size", 64 * 1024, 16 * 1024 * 1024, 1024 * 1024);
        std::string file = spec.take_text("file", "");
        if (spec.ok() && (size & (size - 1)) != 0) {
            spec.fail("size= must be a power of two");
        }
        if (spec.ok() && open_memory(spec, size_t(size), file)) {
            device_ = std::make_unique<chip_spi_nor_flash>(memory_.data(), uint32_t(size));
            chip_spi_attach(unsigned(bus), device_.get(), cs >= 0 ? cs : CHIP_SPI_SELECT_SS0);
        }
    }
};

class spi_loopback_part : public sim_part {
public:
    explicit spi_loopback_part(sim_part_spec &spec) : sim_part(spec.name, "spi-loopback") {
        int bus = take_bus(spec, SPI_BUSES);
        if (spec.ok()) {
            chip_spi_attach(unsigned(bus), &device_, CHIP_SPI_SELECT_ALWAYS);
        }
    }

private:
    chip_spi_loopback device_;
};

template <typename Part>
std::unique_ptr<sim_part> make(sim_part_spec &spec) {
    return std::make_unique<Part>(spec);
}

}  // namespace

void chip_bus_parts_register() {
    sim_part_kind_register("i2c-eeprom", make<eeprom_part>);
    sim_part_kind_register("i2c-sensor", make<sensor_part>);
    sim_part_kind_register("i2c-nack", make<nack_part>);
    sim_part_kind_register("i2c-stuck", make<stuck_part>);
    sim_part_kind_register("spi-flash", make<flash_part>);
    sim_part_kind_register("spi-loopback", make<spi_loopback_part>);
    chip_uart_parts_register();
}
