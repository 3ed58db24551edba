#include "RosterFixture.h"
