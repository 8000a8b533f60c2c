/*
 * Holds the single ShellHooks table, made on first use of Shell().
 */
#include "shell_hooks.h"

namespace platform::ui::detail {

ShellHooks& Shell() {
    static ShellHooks hooks;
    return hooks;
}

}  // namespace platform::ui::detail
