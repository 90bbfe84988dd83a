// The AES object of the aesio module: a key schedule, a mode and the chaining
// state the mode carries from call to call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/aes/aes.h"
#include "py/obj.h"

enum AES_MODE : uint32_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    gk_obj_base_t base;
    AES_ctx ctx;       // key schedule; Iv holds the CBC chain or the CTR counter block
    AES_MODE mode;
    gk_obj_t counter;  // as given to the constructor; kept, not used
};
