// Mass-storage class driver: the bulk-only transport and the SCSI commands hosts
// send to a direct-access disk.
//
// A command is a cycle of three stages on the two bulk endpoints: the 31-byte
// command block wrapper (CBW) on OUT, an optional data stage, and the 13-byte
// status wrapper (CSW) on IN. The driver is a state machine over that cycle:
//
//   command → (data in | data out)? → status → command ...
//             └─ status after halt: IN stalled, CSW sent once the host clears it
//   need reset: an invalid CBW stalls both endpoints until a mass-storage reset
//
// The host's expected length and direction (dCBWDataTransferLength, bit 7 of the
// flags) are reconciled with what the command implies before any data moves:
// the device never sends or takes more than the host asked for, a mismatch the
// host cannot recover from is a phase error, and the endpoint the host is still
// waiting on is stalled so that it never hangs. Block ranges are checked in
// 64-bit arithmetic against the capacity before any callback sees them. Blocks
// move through one 4096-byte buffer, a chunk per callback.
#include <string.h>

#include "lib/usb/usb_device.h"
#include "lib/usb/usbd_class.h"

namespace {

enum : uint8_t {
    SCSI_TEST_UNIT_READY = 0x00,
    SCSI_REQUEST_SENSE = 0x03,
    SCSI_INQUIRY = 0x12,
    SCSI_MODE_SENSE_6 = 0x1A,
    SCSI_START_STOP_UNIT = 0x1B,
    SCSI_PREVENT_ALLOW_MEDIUM_REMOVAL = 0x1E,
    SCSI_READ_FORMAT_CAPACITIES = 0x23,
    SCSI_READ_CAPACITY_10 = 0x25,
    SCSI_READ_10 = 0x28,
    SCSI_WRITE_10 = 0x2A,
    SCSI_SYNCHRONIZE_CACHE_10 = 0x35,
    SCSI_MODE_SENSE_10 = 0x5A,
    SCSI_SERVICE_ACTION_IN_16 = 0x9E,
    SCSI_SA_READ_CAPACITY_16 = 0x10,
};

enum class msc_stage : uint8_t { command, data_in, data_out, status, need_reset };

struct sense_t {
    uint8_t key, asc, ascq;
};

struct msc_t {
    bool open;
    uint8_t interface;
    uint8_t ep_in;
    uint8_t ep_out;
    msc_stage stage;
    bool csw_after_halt;  // IN is stalled; the CSW follows the host's clear
    bool writing;         // a WRITE(10) owes its completion callback
    // The command in progress.
    uint32_t tag;
    uint32_t host_length;
    bool host_in;
    uint8_t lun;
    uint8_t cdb[16];
    uint8_t cdb_length;
    // Data stage progress.
    uint32_t transferred;  // bytes moved in the data stage
    uint32_t chunk;        // bytes of the transfer in flight
    uint32_t bytes_left;   // of the device's data for a READ or WRITE
    uint32_t next_lba;
    uint16_t block_size;
    uint8_t status;
    sense_t sense[TUD_MSC_MAX_LUNS];
    alignas(4) uint8_t buffer[TUD_MSC_BUFFER_SIZE];
    alignas(4) uint8_t csw[MSC_CSW_LENGTH];
};

msc_t msc;

uint8_t lun_count() {
    uint8_t n = tud_msc_get_maxlun_cb();
    if (n == 0) n = 1;
    return n > TUD_MSC_MAX_LUNS ? (uint8_t)TUD_MSC_MAX_LUNS : n;
}

void set_sense_if_clear(uint8_t key, uint8_t asc) {
    sense_t &s = msc.sense[msc.lun];
    if (s.key == SCSI_SENSE_NONE) s = sense_t{key, asc, 0};
}

void arm_cbw() {
    msc.stage = msc_stage::command;
    msc.csw_after_halt = false;
    usbd_edpt_xfer(msc.ep_out, msc.buffer, usbd_edpt_max_packet(msc.ep_out));
}

void send_csw() {
    uint8_t *c = msc.csw;
    usb_put_le32(c, MSC_CSW_SIGNATURE);
    usb_put_le32(c + 4, msc.tag);
    usb_put_le32(c + 8, msc.host_length - msc.transferred);
    c[12] = msc.status;
    msc.stage = msc_stage::status;
    msc.csw_after_halt = false;
    usbd_edpt_xfer(msc.ep_in, c, MSC_CSW_LENGTH);
}

// Ends the command with `status`. When the host still expects data it is told
// by a stall on the endpoint it is using; a stalled IN delays the CSW.
void finish(uint8_t status) {
    msc.status = status;
    if (msc.writing) {
        msc.writing = false;
        tud_msc_write10_complete_cb(msc.lun);
    }
    if (msc.transferred < msc.host_length) {
        if (msc.host_in) {
            // A short packet already ended the host's transfer; otherwise stall.
            uint16_t mps = usbd_edpt_max_packet(msc.ep_in);
            bool ended_short = msc.transferred > 0 && mps != 0 && msc.transferred % mps != 0;
            if (!ended_short) {
                usbd_edpt_stall(msc.ep_in);
                msc.stage = msc_stage::status;
                msc.csw_after_halt = true;
                return;
            }
        } else {
            usbd_edpt_stall(msc.ep_out);
        }
    }
    send_csw();
}

void fail(uint8_t key, uint8_t asc) {
    set_sense_if_clear(key, asc);
    finish(MSC_CSW_FAILED);
}

// Sends a reply built in the buffer, clamped to the host's length. Used by the
// commands whose reply length is an allocation length: a host that asks for
// less simply gets less.
void reply_in(uint32_t length) {
    if (!msc.host_in && msc.host_length > 0) {
        finish(MSC_CSW_PHASE_ERROR);  // the host wants to send
        return;
    }
    if (length > msc.host_length) length = msc.host_length;
    if (length == 0) {
        finish(MSC_CSW_PASSED);
        return;
    }
    msc.stage = msc_stage::data_in;
    msc.chunk = length;
    msc.bytes_left = 0;
    usbd_edpt_xfer(msc.ep_in, msc.buffer, (uint16_t)length);
}

uint32_t allocation_length() {
    switch (msc.cdb[0]) {
    case SCSI_INQUIRY:
        return usb_get_be16(msc.cdb + 3);
    case SCSI_REQUEST_SENSE:
    case SCSI_MODE_SENSE_6:
        return msc.cdb[4];
    case SCSI_MODE_SENSE_10:
    case SCSI_READ_FORMAT_CAPACITIES:
        return usb_get_be16(msc.cdb + 7);
    case SCSI_SERVICE_ACTION_IN_16:
        return usb_get_be32(msc.cdb + 10);
    default:
        return TUD_MSC_BUFFER_SIZE;
    }
}

void reply(uint32_t length) {
    uint32_t limit = allocation_length();
    reply_in(length < limit ? length : limit);
}

// Capacity as the firmware reports it, refused when a block would not tile the
// transfer buffer.
bool capacity(uint32_t *block_count, uint16_t *block_size) {
    *block_count = 0;
    *block_size = 0;
    tud_msc_capacity_cb(msc.lun, block_count, block_size);
    if (*block_count == 0) {
        fail(SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT);
        return false;
    }
    if (*block_size == 0 || *block_size > TUD_MSC_BUFFER_SIZE || TUD_MSC_BUFFER_SIZE % *block_size) {
        fail(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_MEDIUM_FORMAT_CORRUPTED);
        return false;
    }
    return true;
}

void read_chunk() {
    uint32_t want = msc.bytes_left < TUD_MSC_BUFFER_SIZE ? msc.bytes_left : TUD_MSC_BUFFER_SIZE;
    int32_t got = tud_msc_read10_cb(msc.lun, msc.next_lba, 0, msc.buffer, want);
    uint32_t n = got > 0 ? (uint32_t)got : 0;
    if (n > want) n = want;
    n -= n % msc.block_size;
    if (n == 0) {
        fail(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_UNRECOVERED_READ_ERROR);
        return;
    }
    msc.chunk = n;
    usbd_edpt_xfer(msc.ep_in, msc.buffer, (uint16_t)n);
}

void arm_write_chunk() {
    msc.chunk = msc.bytes_left < TUD_MSC_BUFFER_SIZE ? msc.bytes_left : TUD_MSC_BUFFER_SIZE;
    usbd_edpt_xfer(msc.ep_out, msc.buffer, (uint16_t)msc.chunk);
}

// READ(10) and WRITE(10): range, permission and length checks, then the data stage.
void read_write_10(bool write) {
    uint32_t block_count;
    uint16_t block_size;
    if (!capacity(&block_count, &block_size)) return;
    uint64_t lba = usb_get_be32(msc.cdb + 2);
    uint64_t count = usb_get_be16(msc.cdb + 7);
    if (lba + count > block_count) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_LBA_OUT_OF_RANGE);
        return;
    }
    if (write && !tud_msc_is_writable_cb(msc.lun)) {
        fail(SCSI_SENSE_DATA_PROTECT, SCSI_ASC_WRITE_PROTECTED);
        return;
    }
    uint64_t bytes = count * block_size;
    if (bytes == 0) {
        finish(MSC_CSW_PASSED);
        return;
    }
    // The host must move exactly this direction and at least this much.
    if (msc.host_in != !write || msc.host_length < bytes) {
        finish(MSC_CSW_PHASE_ERROR);
        return;
    }
    msc.block_size = block_size;
    msc.next_lba = (uint32_t)lba;
    msc.bytes_left = (uint32_t)bytes;
    if (write) {
        msc.writing = true;
        msc.stage = msc_stage::data_out;
        arm_write_chunk();
    } else {
        msc.stage = msc_stage::data_in;
        read_chunk();
    }
}

void inquiry() {
    uint8_t *b = msc.buffer;
    if (msc.cdb[1] & 1) {
        // Vital product data: only the list of supported pages.
        if (msc.cdb[2] != 0x00) {
            fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
            return;
        }
        static const uint8_t supported_pages[] = {0x00, 0x00, 0x00, 0x01, 0x00};
        memcpy(b, supported_pages, sizeof supported_pages);
        reply(sizeof supported_pages);
        return;
    }
    if (msc.cdb[2] != 0) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
        return;
    }
    memset(b, 0, 36);
    b[0] = 0x00;  // direct-access block device, connected
    b[1] = 0x80;  // removable medium
    b[2] = 0x04;  // version
    b[3] = 0x02;  // response data format
    b[4] = 36 - 5;
    memset(b + 8, ' ', 28);
    tud_msc_inquiry_cb(msc.lun, b + 8, b + 16, b + 32);
    reply(36);
}

void request_sense() {
    uint8_t *b = msc.buffer;
    sense_t &s = msc.sense[msc.lun];
    memset(b, 0, 18);
    b[0] = 0x70;  // current error, fixed format
    b[2] = s.key;
    b[7] = 18 - 8;
    b[12] = s.asc;
    b[13] = s.ascq;
    s = sense_t{};
    reply(18);
}

void mode_sense(bool ten) {
    uint8_t page = msc.cdb[2] & 0x3F;
    if (page != 0x3F && page != 0x00) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
        return;
    }
    uint8_t protect = tud_msc_is_writable_cb(msc.lun) ? 0x00 : 0x80;
    uint8_t *b = msc.buffer;
    if (ten) {
        static const uint8_t header[8] = {0, 6, 0, 0, 0, 0, 0, 0};
        memcpy(b, header, 8);
        b[3] = protect;
        reply(8);
    } else {
        b[0] = 3;
        b[1] = 0;
        b[2] = protect;
        b[3] = 0;
        reply(4);
    }
}

void read_capacity(bool sixteen) {
    uint32_t block_count;
    uint16_t block_size;
    if (!capacity(&block_count, &block_size)) return;
    uint8_t *b = msc.buffer;
    if (sixteen) {
        memset(b, 0, 32);
        usb_put_be32(b + 4, block_count - 1);  // the high word of the last LBA is 0
        usb_put_be32(b + 8, block_size);
        reply(32);
    } else {
        usb_put_be32(b, block_count - 1);
        usb_put_be32(b + 4, block_size);
        reply(8);
    }
}

void read_format_capacities() {
    uint32_t block_count;
    uint16_t block_size;
    if (!capacity(&block_count, &block_size)) return;
    uint8_t *b = msc.buffer;
    static const uint8_t header[4] = {0, 0, 0, 8};
    memcpy(b, header, 4);
    usb_put_be32(b + 4, block_count);
    b[8] = 0x02;  // formatted medium
    b[9] = 0;
    usb_put_be16(b + 10, block_size);
    reply(12);
}

void no_data(bool ok, uint8_t key, uint8_t asc) {
    if (!ok) {
        fail(key, asc);
        return;
    }
    finish(MSC_CSW_PASSED);
}

void vendor_command() {
    if (!msc.host_in && msc.host_length > 0) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND);
        return;
    }
    uint16_t size = (uint16_t)(msc.host_length < TUD_MSC_BUFFER_SIZE ? msc.host_length
                                                                      : TUD_MSC_BUFFER_SIZE);
    uint8_t cdb[16] = {};
    memcpy(cdb, msc.cdb, msc.cdb_length);
    int32_t n = tud_msc_scsi_cb(msc.lun, cdb, msc.buffer, size);
    if (n < 0) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND);
        return;
    }
    reply_in((uint32_t)n < size ? (uint32_t)n : size);
}

// The command block length each operation-code group needs.
uint8_t required_cdb_length(uint8_t opcode) {
    switch (opcode >> 5) {
    case 0:
        return 6;
    case 1:
    case 2:
        return 10;
    case 4:
        return 16;
    case 5:
        return 12;
    default:
        return 1;
    }
}

void process_command() {
    uint8_t opcode = msc.cdb[0];
    if (opcode != SCSI_REQUEST_SENSE) msc.sense[msc.lun] = sense_t{};
    if (msc.cdb_length < required_cdb_length(opcode)) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
        return;
    }
    const uint8_t *cdb = msc.cdb;
    switch (opcode) {
    case SCSI_TEST_UNIT_READY:
        no_data(tud_msc_test_unit_ready_cb(msc.lun), SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT);
        return;
    case SCSI_REQUEST_SENSE:
        request_sense();
        return;
    case SCSI_INQUIRY:
        inquiry();
        return;
    case SCSI_MODE_SENSE_6:
        mode_sense(false);
        return;
    case SCSI_MODE_SENSE_10:
        mode_sense(true);
        return;
    case SCSI_START_STOP_UNIT:
        no_data(tud_msc_start_stop_cb(msc.lun, cdb[4] >> 4, cdb[4] & 1, (cdb[4] & 2) != 0),
                SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
        return;
    case SCSI_PREVENT_ALLOW_MEDIUM_REMOVAL:
        no_data(tud_msc_prevent_allow_medium_removal_cb(msc.lun, cdb[4] & 3, cdb[5]),
                SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
        return;
    case SCSI_SYNCHRONIZE_CACHE_10:
        finish(MSC_CSW_PASSED);  // writes reach the medium before they complete
        return;
    case SCSI_READ_CAPACITY_10:
        read_capacity(false);
        return;
    case SCSI_SERVICE_ACTION_IN_16:
        if ((cdb[1] & 0x1F) == SCSI_SA_READ_CAPACITY_16) {
            read_capacity(true);
            return;
        }
        break;
    case SCSI_READ_FORMAT_CAPACITIES:
        read_format_capacities();
        return;
    case SCSI_READ_10:
        read_write_10(false);
        return;
    case SCSI_WRITE_10:
        read_write_10(true);
        return;
    default:
        break;
    }
    vendor_command();
}

void enter_need_reset() {
    msc.stage = msc_stage::need_reset;
    usbd_edpt_stall(msc.ep_in);
    usbd_edpt_stall(msc.ep_out);
}

// A CBW is valid when it is 31 bytes with the signature, and meaningful when its
// LUN exists, its flags' reserved bits are clear and its block is 1 to 16 bytes.
void receive_cbw(uint32_t length) {
    const uint8_t *c = msc.buffer;
    if (length != MSC_CBW_LENGTH || usb_get_le32(c) != MSC_CBW_SIGNATURE || (c[12] & 0x7F) != 0 ||
        (c[13] & 0xF0) != 0 || (c[13] & 0x0F) >= lun_count() || c[14] == 0 || c[14] > 16) {
        enter_need_reset();
        return;
    }
    msc.tag = usb_get_le32(c + 4);
    msc.host_length = usb_get_le32(c + 8);
    msc.host_in = (c[12] & 0x80) != 0;
    msc.lun = c[13] & 0x0F;
    msc.cdb_length = c[14];
    memset(msc.cdb, 0, sizeof msc.cdb);
    memcpy(msc.cdb, c + 15, msc.cdb_length);
    msc.transferred = 0;
    msc.chunk = 0;
    msc.bytes_left = 0;
    msc.status = MSC_CSW_PASSED;
    process_command();
}

void data_in_complete(uint32_t length) {
    msc.transferred += length;
    if (msc.bytes_left > 0) {  // READ(10)
        msc.bytes_left -= msc.chunk;
        msc.next_lba += msc.chunk / msc.block_size;
        if (msc.bytes_left > 0) {
            read_chunk();
            return;
        }
    }
    finish(MSC_CSW_PASSED);
}

void data_out_complete(uint32_t length) {
    msc.transferred += length;
    if (length != msc.chunk) {
        finish(MSC_CSW_PHASE_ERROR);  // the host ended its data early
        return;
    }
    uint32_t done = 0;
    while (done < length) {
        int32_t wrote = tud_msc_write10_cb(msc.lun, msc.next_lba, 0, msc.buffer + done, length - done);
        uint32_t n = wrote > 0 ? (uint32_t)wrote : 0;
        if (n > length - done) n = length - done;
        n -= n % msc.block_size;
        if (n == 0) {
            fail(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_WRITE_ERROR);
            return;
        }
        done += n;
        msc.next_lba += n / msc.block_size;
    }
    msc.bytes_left -= length;
    if (msc.bytes_left > 0) {
        arm_write_chunk();
        return;
    }
    finish(MSC_CSW_PASSED);
}

void msc_reset_state() {
    if (msc.writing) {
        msc.writing = false;
        tud_msc_write10_complete_cb(msc.lun);
    }
    msc.stage = msc_stage::command;
    msc.csw_after_halt = false;
}

void msc_init() { msc = msc_t{}; }

void msc_reset() {
    if (msc.open) msc_reset_state();
    msc.open = false;
}

uint16_t msc_open(const uint8_t *desc, uint16_t length) {
    if (desc[1] != USB_DESC_INTERFACE || desc[0] < 9 || desc[5] != USB_CLASS_MSC || desc[6] != 0x06 ||
        desc[7] != 0x50 || msc.open) {
        return 0;
    }
    const uint8_t *end = desc + length;
    uint8_t ep_in = 0, ep_out = 0;
    const uint8_t *p = usbd_desc_next(desc, end);
    for (; p != nullptr && p[1] != USB_DESC_INTERFACE && p[1] != USB_DESC_INTERFACE_ASSOCIATION;
         p = usbd_desc_next(p, end)) {
        if (p[1] != USB_DESC_ENDPOINT || p[0] < 7 || (p[3] & 3) != USB_XFER_BULK) continue;
        if (!usbd_open_endpoint(p, &usbd_msc_driver)) return 0;
        (p[2] & USB_DIR_IN ? ep_in : ep_out) = p[2];
    }
    if (ep_in == 0 || ep_out == 0 || !usbd_bind_interface(desc[2], &usbd_msc_driver)) return 0;
    msc.open = true;
    msc.interface = desc[2];
    msc.ep_in = ep_in;
    msc.ep_out = ep_out;
    msc.writing = false;
    for (sense_t &s : msc.sense) s = sense_t{};
    arm_cbw();
    return (uint16_t)((p == nullptr ? end : p) - desc);
}

bool msc_control_request(usbd_control_stage stage, const usb_setup_t *request) {
    if (stage != usbd_control_stage::setup || (request->bmRequestType & 0x60) != USB_TYPE_CLASS ||
        (request->bmRequestType & 0x1F) != USB_RECIP_INTERFACE || request->wValue != 0) {
        return false;
    }
    switch (request->bRequest) {
    case MSC_REQ_GET_MAX_LUN: {
        if (!(request->bmRequestType & USB_DIR_IN) || request->wLength == 0) return false;
        uint8_t *b = usbd_control_buffer();
        b[0] = (uint8_t)(lun_count() - 1);
        return usbd_control_reply(b, 1);
    }
    case MSC_REQ_RESET:
        // Ready for the next CBW. Halts stay until the host clears them.
        if ((request->bmRequestType & USB_DIR_IN) || request->wLength != 0) return false;
        msc_reset_state();
        usbd_edpt_abort(msc.ep_in);
        usbd_edpt_abort(msc.ep_out);
        arm_cbw();
        return usbd_control_status();
    default:
        return false;
    }
}

void msc_xfer_complete(uint8_t ep_addr, uint32_t length) {
    bool in = (ep_addr & USB_DIR_IN) != 0;
    switch (msc.stage) {
    case msc_stage::command:
        if (!in) receive_cbw(length);
        return;
    case msc_stage::data_in:
        if (in) data_in_complete(length);
        return;
    case msc_stage::data_out:
        if (!in) data_out_complete(length);
        return;
    case msc_stage::status:
        if (in) arm_cbw();
        return;
    case msc_stage::need_reset:
        return;
    }
}

void msc_halt_cleared(uint8_t ep_addr) {
    if (msc.stage == msc_stage::need_reset) {
        usbd_edpt_stall(ep_addr);  // only a mass-storage reset ends this
        return;
    }
    if (msc.csw_after_halt && ep_addr == msc.ep_in) send_csw();
}

}  // namespace

const usbd_class_driver_t usbd_msc_driver = {
    .init = msc_init,
    .reset = msc_reset,
    .open = msc_open,
    .control_request = msc_control_request,
    .xfer_complete = msc_xfer_complete,
    .halt_cleared = msc_halt_cleared,
};

bool tud_msc_set_sense(uint8_t lun, uint8_t sense_key, uint8_t asc, uint8_t ascq) {
    if (lun >= TUD_MSC_MAX_LUNS) return false;
    msc.sense[lun] = sense_t{sense_key, asc, ascq};
    return true;
}
