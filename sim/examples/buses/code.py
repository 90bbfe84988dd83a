# Reads a temperature sensor over I2C and a flash chip's identity over SPI,
# and talks to a program on the computer over a UART.
import board, busio, digitalio

# The sensor at 0x48 on I2C0: SCL P2_8, SDA P2_7.
i2c = busio.I2C(board.P2_8, board.P2_7)
while not i2c.try_lock():
    pass
raw = bytearray(2)
i2c.writeto_then_readfrom(0x48, bytes([0x00]), raw)
hundredths = int.from_bytes(raw, "big")
if hundredths & 0x8000:
    hundredths -= 0x10000
celsius = hundredths / 100
print("temperature %.2f C" % celsius)

# The flash on SPI1: SCK P1_26, MOSI P1_29, MISO P1_28, selected by P1_27.
spi = busio.SPI(board.P1_26, MOSI=board.P1_29, MISO=board.P1_28)
cs = digitalio.DigitalInOut(board.P1_27)
cs.switch_to_output(True)
while not spi.try_lock():
    pass
spi.configure(baudrate=8_000_000)
identity = bytearray(3)
cs.value = False
spi.write(b"\x9f")
spi.readinto(identity)
cs.value = True
print("flash", identity.hex())

# The computer on UART2: TX P1_9, RX P1_10.
uart = busio.UART(board.P1_9, board.P1_10, baudrate=115200, timeout=10)
uart.write(("board: temperature %.2f C, flash %s\n" % (celsius, identity.hex())).encode())
print("the host says", uart.readline())
