// The part kinds of the bus devices: each part reads its settings from the
// parts file, holds the device (i2c_devices.h, spi_devices.h) and attaches
// it to the bus it names, and keeps what outlives a reset of the board (an
// EEPROM's or a flash chip's memory, a sensor's temperature, whether a bus
// is held).
//
// An I2C device sits on a controller's bus (bus=i2cN), on two pins for a
// bus driven pin by pin (scl= and sda=: i2c_wires.h), or on both at once,
// one device whichever way it is reached. On the pins it stretches the clock
// for stretch-us after each acknowledge (the sensor 50 µs by default, the
// others not), and the first device on a pair of pins brings the pull-ups
// (pullup=, 4.7k by default).
//
//   i2c-eeprom NAME bus=i2cN|scl=P sda=P [address=0x50] [file=PATH] [write-ms=5]
//   i2c-sensor NAME bus=i2cN|scl=P sda=P [address=0x48] [temperature=25]
//              command temperature=<degrees Celsius>
//   i2c-nack   NAME bus=i2cN|scl=P sda=P address=A [at=address|data]
//   i2c-stuck  NAME bus=i2cN|scl=P sda=P [held=yes|no]   commands hold, release
//   (each I2C device also [pullup=4.7k] [stretch-us=N] on pins)
//   spi-flash  NAME bus=spiN [cs=PIN] [size=1M] [file=PATH]
//   spi-loopback NAME bus=spiN
// The UART parts are in uart_parts.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ports/analog/chip/model/chip_model.h"
#include "ports/analog/chip/model/i2c_devices.h"
#include "ports/analog/chip/model/i2c_wires.h"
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

// Where an I2C device sits: a controller's bus, a pair of pins, or both.
struct i2c_place {
    int bus = -1;
    chip_i2c_wires *wires = nullptr;
    uint64_t stretch_ns = 0;
};

i2c_place take_i2c_place(sim_part_spec &spec, double default_stretch_us) {
    i2c_place place;
    bool on_pins = spec.has("scl") || spec.has("sda");
    if (!spec.has("bus") && !on_pins) {
        spec.fail("bus= or scl= and sda= are required");
        return place;
    }
    if (spec.has("bus")) {
        place.bus = spec.take_choice("bus", I2C_BUSES, -1);
    }
    if (!on_pins) {
        return place;
    }
    int scl = spec.take_pin("scl", true);
    int sda = spec.take_pin("sda", true);
    unsigned pullup = spec.take_ohms("pullup", 4700);
    place.stretch_ns = uint64_t(spec.take_real("stretch-us", 0, 1e6, default_stretch_us) * 1000);
    if (spec.ok()) {
        std::string problem;
        place.wires = chip_i2c_wires_on(unsigned(scl), unsigned(sda), pullup, problem);
        if (!place.wires) {
            spec.fail(problem);
        }
    }
    return place;
}

// Attaches an I2C device, or explains why its address is taken.
void attach_i2c(sim_part_spec &spec, const i2c_place &place, chip_i2c_target *device) {
    char why[80];
    if (spec.ok() && place.bus >= 0 && chip_i2c_attach(unsigned(place.bus), device)) {
        snprintf(why, sizeof why, "another device answers 0x%02x on %s", device->address(), I2C_BUSES[place.bus]);
        spec.fail(why);
    }
    if (spec.ok() && place.wires && chip_i2c_wires_attach(place.wires, device, place.stretch_ns)) {
        snprintf(why, sizeof why, "another device answers 0x%02x on those pins", device->address());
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
    // Opens the memory, or reports the problem on the part's line of the parts file.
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
        i2c_place place = take_i2c_place(spec, 0);
        int address = int(spec.take_int("address", 0, 127, 0x50));
        std::string file = spec.take_text("file", "");
        double write_ms = spec.take_real("write-ms", 0, 1000, 5);
        if (spec.ok() && open_memory(spec, chip_i2c_eeprom::SIZE, file)) {
            device_ = std::make_unique<chip_i2c_eeprom>(address, memory_.data(), uint64_t(write_ms * 1e6));
            attach_i2c(spec, place, device_.get());
        }
    }
};

class sensor_part : public sim_part {
public:
    explicit sensor_part(sim_part_spec &spec) : sim_part(spec.name, "i2c-sensor") {
        i2c_place place = take_i2c_place(spec, STRETCH_US);
        int address = int(spec.take_int("address", 0, 127, 0x48));
        double celsius = spec.take_real("temperature", MIN_CELSIUS, MAX_CELSIUS, 25);
        if (spec.ok()) {
            device_ = std::make_unique<chip_i2c_sensor>(address, celsius);
            attach_i2c(spec, place, device_.get());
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
    // On pins it holds the clock while it fetches the next register.
    static constexpr double STRETCH_US = 50;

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
        i2c_place place = take_i2c_place(spec, 0);
        if (!spec.has("address")) {
            spec.fail("address= is required");
        }
        int address = int(spec.take_int("address", 0, 127, 0));
        bool data = spec.take_choice("at", NACK_AT, 0) == 1;
        if (spec.ok()) {
            device_ = std::make_unique<chip_i2c_refuser>(address, data);
            attach_i2c(spec, place, device_.get());
        }
    }

private:
    std::unique_ptr<chip_i2c_refuser> device_;
};

class stuck_part : public sim_part {
public:
    explicit stuck_part(sim_part_spec &spec) : sim_part(spec.name, "i2c-stuck") {
        place_ = take_i2c_place(spec, 0);
        bool held = spec.take_choice("held", YES_NO, 1) == 1;
        if (spec.ok()) {
            device_ = std::make_unique<chip_i2c_clock_holder>(held);
            held_ = held;
            attach_i2c(spec, place_, device_.get());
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
        if (place_.wires) {
            chip_i2c_wires_refresh(place_.wires);
        }
    }

    i2c_place place_;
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
