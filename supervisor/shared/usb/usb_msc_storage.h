// The mass-storage function's bus events and its state, for the USB
// callbacks, the storage module and tests.
#pragma once

struct fs_user_mount_t;

// The host configured the device: the drive is ready again.
void usb_msc_mount();
// Bus reset or detach: the host gives up the drive and its lock.
void usb_msc_umount();
// The write permission of `volume` changed (storage.remount): if it is the
// internal drive, the host is told once that the medium changed.
void usb_msc_remount(fs_user_mount_t *volume);
bool usb_msc_ejected();
// The host side holds the internal volume's block-device lock.
bool usb_msc_holds_lock();
