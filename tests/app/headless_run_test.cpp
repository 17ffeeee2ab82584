// End-to-end runs of `Tarnwell check` (written by the headless helper).
#include <gtest/gtest.h>
