/*
 * Sums the record's bytes modulo 256 and sets ucCRC so that sum becomes zero.
 */
#include "config_parameters.h"

namespace kx7l {

std::uint8_t RecordByteSum(const tConfigParameters& record)
{
    std::uint8_t sum = 0;
    for (std::uint8_t b : record.Bytes())
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

void BalanceRecordCrc(tConfigParameters& record)
{
    // Zeroed first so the old checksum is left out of the sum.
    record.ucCRC = 0;
    record.ucCRC = static_cast<std::uint8_t>(0x100 - RecordByteSum(record));
}

} // namespace kx7l
