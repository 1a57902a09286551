#pragma once
// Observers and triggers.
//
//   app.add_observer([](On<ShowPopup> popup, ResMut<PopupQueue> queue) {
//     queue->push_back(popup->text);
//   });
//   commands.trigger(ShowPopup{"hello"});   // runs when the commands apply
//   world.trigger(ShowPopup{"now"});        // runs at once
//
// Observers of one event run in the order they were added; each observer's
// commands are applied right after it, so triggers it queues run (depth
// first) before the next observer of the outer event.

#include "engine/system.hpp"
