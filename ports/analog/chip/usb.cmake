# The simulated USB controller and its driver, for host builds. Included by
# whichever area first needs it (the simulated host, the USB tests).
if(NOT TARGET korvane_usbhs_sim)
    add_library(korvane_usbhs_sim STATIC
        ${PROJECT_SOURCE_DIR}/ports/analog/chip/usbhs.cpp
        ${PROJECT_SOURCE_DIR}/ports/analog/chip/usb_dcd.cpp)
    korvane_firmware_target(korvane_usbhs_sim)
    target_link_libraries(korvane_usbhs_sim PUBLIC korvane_usb)
endif()

# The model's interrupt line on the simulated board's interrupt controller.
if(NOT TARGET korvane_usbhs_irq_line)
    add_library(korvane_usbhs_irq_line STATIC ${PROJECT_SOURCE_DIR}/ports/analog/chip/usbhs_irq_line.cpp)
    korvane_firmware_target(korvane_usbhs_irq_line)
    target_link_libraries(korvane_usbhs_irq_line PUBLIC korvane_usbhs_sim korvane_sim)
endif()
