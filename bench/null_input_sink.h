// The benchmark's input sink (null_input_sink.cpp).
#pragma once

// From now on SetCursorPos and mouse_event do nothing but return: the pointer does not move.
void benchUseNullInputSink();
