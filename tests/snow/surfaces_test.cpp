#include "snow/surfaces.h"

#include <gtest/gtest.h>
