/*
 * Builds a key's subkey list with one query ordered by folded name and hands it to Remembered
 * under RegistryAnswers::subkeys, keyed by the parent id.
 */
#include "registry_cache.h"

namespace platform::detail {

std::shared_ptr<const SubkeyList> OrderedSubkeys(Database& db, std::int64_t parent) {
    return Remembered(db, &RegistryAnswers::subkeys, parent,
                      [&]() -> std::shared_ptr<const SubkeyList> {
                          auto st = db.Prepare(
                              "SELECT name, last_write FROM reg_keys WHERE parent = ? "
                              "ORDER BY fold");
                          st.Bind(1, parent);
                          auto list = std::make_shared<SubkeyList>();
                          while (st.Step())
                              list->push_back({st.WText(0), st.Int(1)});
                          // If stepping stopped on an error rather than at the end of the rows,
                          // the partial list is dropped and null is returned.
                          if (!st.Ok())
                              return nullptr;
                          return list;
                      });
}

}  // namespace platform::detail
