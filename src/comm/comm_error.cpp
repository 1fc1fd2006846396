/*
 * Defines the global result code, which starts out as success.
 */
#include "comm/comm_error.h"

std::uint16_t CommError = 0;
