// "powrprof.dll" as programs load it by name: the legacy policy functions of XP, the power
// information call, and the GUID scheme functions that came with Vista.

#include "platform/module_table.h"
#include "platform/power.h"
#include "platform/power_status.h"

namespace platform {

namespace {

// Builds the module's table of 27 exports, each name bound to this layer's function of that name.
// The twelve legacy entries set no since of their own, while the fifteen Power* scheme entries
// each carry since = vista on top of the module's own since of Xp.
SystemModule PowrprofModule() {
    // The Vista entries point at the functions over machine.db's power tables, which answer
    // ERROR_INVALID_PARAMETER to any non-null root key and ERROR_NOT_READY when there is no
    // machine.
    constexpr auto vista = WindowsVersion::Vista;
    // Designated initializers have to follow the declaration order of SystemModule's fields and of
    // each export's fields, so a field added here goes in that order; a field left out, such as an
    // export's since, takes its default member initializer or else a value-initialized value.
    return {
        .name = L"powrprof.dll",
        .since = WindowsVersion::Xp,
        .exports =
            {
                {.name = "CallNtPowerInformation", .address = AsFarProc(&CallNtPowerInformation)},
                {.name = "DeletePwrScheme", .address = AsFarProc(&DeletePwrScheme)},
                {.name = "EnumPwrSchemes", .address = AsFarProc(&EnumPwrSchemes)},
                {.name = "GetActivePwrScheme", .address = AsFarProc(&GetActivePwrScheme)},
                {.name = "IsPwrHibernateAllowed", .address = AsFarProc(&IsPwrHibernateAllowed)},
                {.name = "ReadGlobalPwrPolicy", .address = AsFarProc(&ReadGlobalPwrPolicy)},
                {.name = "ReadProcessorPwrScheme", .address = AsFarProc(&ReadProcessorPwrScheme)},
                {.name = "ReadPwrScheme", .address = AsFarProc(&ReadPwrScheme)},
                {.name = "SetActivePwrScheme", .address = AsFarProc(&SetActivePwrScheme)},
                {.name = "WriteGlobalPwrPolicy", .address = AsFarProc(&WriteGlobalPwrPolicy)},
                {.name = "WriteProcessorPwrScheme", .address = AsFarProc(&WriteProcessorPwrScheme)},
                {.name = "WritePwrScheme", .address = AsFarProc(&WritePwrScheme)},
                {.name = "PowerDeleteScheme",
                 .address = AsFarProc(&PowerDeleteScheme),
                 .since = vista},
                {.name = "PowerDuplicateScheme",
                 .address = AsFarProc(&PowerDuplicateScheme),
                 .since = vista},
                {.name = "PowerEnumerate", .address = AsFarProc(&PowerEnumerate), .since = vista},
                {.name = "PowerGetActiveScheme",
                 .address = AsFarProc(&PowerGetActiveScheme),
                 .since = vista},
                {.name = "PowerReadACValueIndex",
                 .address = AsFarProc(&PowerReadACValueIndex),
                 .since = vista},
                {.name = "PowerReadDCValueIndex",
                 .address = AsFarProc(&PowerReadDCValueIndex),
                 .since = vista},
                {.name = "PowerReadDescription",
                 .address = AsFarProc(&PowerReadDescription),
                 .since = vista},
                {.name = "PowerReadFriendlyName",
                 .address = AsFarProc(&PowerReadFriendlyName),
                 .since = vista},
                {.name = "PowerReadValueMax",
                 .address = AsFarProc(&PowerReadValueMax),
                 .since = vista},
                {.name = "PowerReadValueMin",
                 .address = AsFarProc(&PowerReadValueMin),
                 .since = vista},
                {.name = "PowerSetActiveScheme",
                 .address = AsFarProc(&PowerSetActiveScheme),
                 .since = vista},
                {.name = "PowerWriteACValueIndex",
                 .address = AsFarProc(&PowerWriteACValueIndex),
                 .since = vista},
                {.name = "PowerWriteDCValueIndex",
                 .address = AsFarProc(&PowerWriteDCValueIndex),
                 .since = vista},
                {.name = "PowerWriteDescription",
                 .address = AsFarProc(&PowerWriteDescription),
                 .since = vista},
                {.name = "PowerWriteFriendlyName",
                 .address = AsFarProc(&PowerWriteFriendlyName),
                 .since = vista},
            },
    };
}

// The module joins the module table when the layer's library is loaded, before any program can
// load it by name; the module area needs to know nothing of the power area for that.
[[maybe_unused]] const bool s_bRegistered = [] {
    // Runs during the dynamic initialization of this file's statics, whose order against other
    // files' statics the language leaves unspecified, so RegisterSystemModule must work without
    // relying on another file's static being set up first.
    RegisterSystemModule(PowrprofModule());
    // The flag only gives the immediately invoked lambda something to initialize; nothing reads
    // it.
    return true;
}();

}  // namespace

}  // namespace platform
