// Keeps the test support library non-empty; the doubles live in headers.
#include "fake_event_pump.h"
