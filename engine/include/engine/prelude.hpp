#pragma once
// Everything a plugin usually needs from the engine.

#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/input.hpp"
#include "engine/message.hpp"
#include "engine/observer.hpp"
#include "engine/query.hpp"
#include "engine/schedule.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/waker.hpp"
#include "engine/world.hpp"
