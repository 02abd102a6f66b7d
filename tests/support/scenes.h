// Scenes for the full-screen tools: keys in, then a look at the screen (or the files, or another
// user's work) when the program next waits for a key with nothing typed ahead; then the next scene's
// keys. The run ends when the last scene's keys are used up (the end of input ends the shell as
// QUIT would).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/keys.h"
#include "support/shell_harness.h"

namespace qz::test {

struct Scene {
  std::vector<int> keys;
  std::function<void()> look;  // may be empty
};

// Scripts the first scene's keys and runs the shell; each look runs when its keys are used up.
inline void play(ShellHarness& h, std::vector<Scene> scenes) {
  auto all = std::make_shared<std::vector<Scene>>(std::move(scenes));
  auto script = [&h](const std::vector<int>& ks) {
    for (int k : ks) script_key(h.term(), k);
  };
  if (all->empty()) return h.run();
  script(all->front().keys);
  for (std::size_t i = 0; i < all->size(); ++i) {
    h.term().on_idle([all, i, script] {
      if ((*all)[i].look) (*all)[i].look();
      if (i + 1 < all->size()) script((*all)[i + 1].keys);
    });
  }
  h.run();
}

}  // namespace qz::test
