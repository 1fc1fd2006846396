// The chips a COM port's setting can name (`com2.uart = 16450`). Kept apart from the UART
// model so that the settings can name a chip without depending on the model.
#pragma once

namespace platform::io {

// The chips the detection routine tells apart. k8250B has no scratch register; k16450
// (also the 8250A) has one but no FIFO; k16550 has a FIFO that reads back as "enabled but
// unusable" (IIR bits 7-6 = 10); k16550A has a working FIFO (IIR bits 7-6 = 11).
enum class UartVariant { k8250B, k16450, k16550, k16550A };

}  // namespace platform::io
