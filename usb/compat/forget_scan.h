// For tests that run several cases in one process, over this layer: forgets every bus and device
// scanned so far, so that the next usb_find_busses and usb_find_devices report them all as new, as
// the first scan of a process does (libusb 0.1 counts only the changes since the last scan).
// Handles still open are closed, and libusb-1.0 itself is started again at the next usb_init. Not
// part of the libusb 0.1 interface; the program never calls it.
#pragma once

void usbCompatForgetScan();
