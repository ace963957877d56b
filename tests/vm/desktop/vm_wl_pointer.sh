#!/bin/sh
# vm_wl_pointer: the desktop guest's pointer client, the name its cases call (copied into the
# build folder beside vm_screen): ../wl_pointer_logger in whole pixels, running until the
# compositor closes its window (see tests/vm/wl_pointer_logger.cpp for the lines it prints).
exec "${0%/*}/../wl_pointer_logger" --pixels --seconds 0 "$@"
