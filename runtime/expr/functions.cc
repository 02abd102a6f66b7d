#include "runtime/expr/functions.h"

#include "runtime/vars/memvars.h"

namespace qz {

void Functions::add(std::string_view name, NativeFunction fn, int min_args, int max_args) {
  std::string k = MemVars::key(name);
  table_[k] = FunctionDef{k, fn, min_args, max_args};
}

const FunctionDef* Functions::find(std::string_view name) const {
  auto it = table_.find(MemVars::key(name));
  return it == table_.end() ? nullptr : &it->second;
}

}  // namespace qz
