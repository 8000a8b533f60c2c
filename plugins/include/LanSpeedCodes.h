// The wired speed codes that the requests and the schemes' LanSpeed values use (0 to 4), and the
// network adapter agent's speed values (CLanAgent) that each stands for.
#pragma once

#define LAN_SPEED_CODE_COUNT 5

// The agent's value of a code, or -1 for a number that is no code.
inline int LanSpeedOfCode(int nCode) {
    const int s_LanSpeedOfCode[LAN_SPEED_CODE_COUNT] = {2, 3, 4, 5, 1};
    return nCode >= 0 && nCode < LAN_SPEED_CODE_COUNT ? s_LanSpeedOfCode[nCode] : -1;
}

// The code of an agent value, or -1 (the value 0, automatic, has none).
inline int LanSpeedCode(int nAgentValue) {
    for (int nCode = 0; nCode < LAN_SPEED_CODE_COUNT; nCode++) {
        if (LanSpeedOfCode(nCode) == nAgentValue)
            return nCode;
    }
    return -1;
}
