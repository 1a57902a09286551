#include "browser_fixture.hpp"
