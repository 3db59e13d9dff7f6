// The one table of transaction outcomes used by the whole program.
#pragma once

namespace tarvolin {

enum ResultCode : int {
    rcOk = 0,             // response complete and correct
    rcException = 5,      // exception response, code other than 6
    rcBusy = 6,           // exception code 6, slave device busy
    rcTimeout = -1,       // response not complete in time (375 ms RTU, 1000 ms TCP)
    rcCrcError = -2,      // CRC-16 did not check (RTU only)
    rcWrongResponse = -6, // wrong function, protocol id or unit; also refused oversized requests
    rcSocketError = -8,   // TCP receive failed, or the device closed the connection
    rcCancelled = -9,     // the link was closed (or the program quit) while the transaction
                          // waited or before it started; never tried again, never logged
};

} // namespace tarvolin
