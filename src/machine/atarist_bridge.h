/* The emulation core's only door for the application and the user
 * interface: free functions on an opaque machine handle. Booleans travel as
 * one byte; paths are NUL-terminated UTF-8; text returned as char* comes from
 * malloc and is freed by the caller. No function lets an exception escape.
 *
 * Threads: atarist_run_frame, atarist_run_cycles and the step functions run
 * on the emulation thread; everything else may be called from the UI thread
 * while frames run. State-changing calls, inspection and media calls take the
 * machine lock; input events are queued and handed over at the next frame. */
#ifndef KORVALDEN_ATARIST_BRIDGE_H
#define KORVALDEN_ATARIST_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

typedef struct atarist_machine *atarist_handle;

typedef struct atarist_disk_info {
    bool inserted;
    int32_t tracks;
    int32_t sides;
    int32_t sectors_per_track;
    int32_t total_sectors;
    int32_t size_kb;
} atarist_disk_info;

typedef void (*atarist_activity_callback)(uint64_t device, bool isWrite);

/* Lifecycle and run control */
atarist_handle atarist_create(void);
void atarist_destroy(atarist_handle h);
void atarist_soft_reset(atarist_handle h);
void atarist_hard_reset(atarist_handle h);
bool atarist_load_rom(atarist_handle h, const char *path);
void atarist_run_cycles(atarist_handle h, int32_t cycles);
void atarist_run_frame(atarist_handle h);
void atarist_pause(atarist_handle h);
void atarist_resume(atarist_handle h);
bool atarist_is_running(atarist_handle h);

/* CPU inspection, stepping, disassembly */
uint32_t atarist_cpu_get_pc(atarist_handle h);
uint16_t atarist_cpu_get_sr(atarist_handle h);
uint32_t atarist_cpu_get_d(atarist_handle h, int32_t n);
uint32_t atarist_cpu_get_a(atarist_handle h, int32_t n);
void atarist_cpu_step(atarist_handle h);
bool atarist_cpu_step_over(atarist_handle h);
int32_t atarist_trace_count(atarist_handle h);
uint32_t atarist_trace_get(atarist_handle h, int32_t i);
void atarist_trace_disassemble(atarist_handle h, int32_t i, char *out, int32_t len);
int32_t atarist_disassemble(atarist_handle h, uint32_t addr, char *dst, int32_t len);
int32_t atarist_instruction_length(atarist_handle h, uint32_t addr);
uint64_t atarist_get_cycles(atarist_handle h);
uint64_t atarist_get_frame_count(atarist_handle h);

/* Scheduler panel (absolute cycle times; all bits set = not scheduled) */
uint64_t atarist_scheduler_get_next(atarist_handle h);
uint64_t atarist_scheduler_get_base(void);
const char *atarist_scheduler_get_next_name(void);
uint64_t atarist_scheduler_get_hbl(atarist_handle h);
uint64_t atarist_scheduler_get_vbl(atarist_handle h);
uint64_t atarist_scheduler_get_timer_a(atarist_handle h);
uint64_t atarist_scheduler_get_timer_b(atarist_handle h);
uint64_t atarist_scheduler_get_timer_c(atarist_handle h);
uint64_t atarist_scheduler_get_timer_d(atarist_handle h);
uint64_t atarist_scheduler_get_dma_s(void);
uint64_t atarist_scheduler_get_dma_d(void);
uint64_t atarist_scheduler_get_ikbd(atarist_handle h);

/* Monitor type: 0 colour, 1 monochrome, 2 VDI 640x400 */
void atarist_set_monitor_type(atarist_handle h, int32_t type);
int32_t atarist_get_monitor_type(void);
void atarist_set_color_monitor(atarist_handle h, bool colour);
bool atarist_is_color_monitor(void);

/* Process-wide debugger flags */
bool atarist_breakpoint_hit(void);
void atarist_clear_breakpoint_hit(void);
void atarist_set_breakpoint_hit(void);
void atarist_set_debugger_active(bool on);
bool atarist_debugger_active(void);
bool atarist_stop_requested(void);
void atarist_clear_stop_request(void);
int32_t atarist_stop_reason(void);
void atarist_request_stop(int value);

/* Breakpoints (a null handle is allowed: nothing / 0 / false) */
void atarist_add_breakpoint(atarist_handle h, uint32_t addr);
void atarist_remove_breakpoint(atarist_handle h, uint32_t addr);
void atarist_clear_breakpoints(atarist_handle h);
bool atarist_has_breakpoint(atarist_handle h, uint32_t addr);
int32_t atarist_breakpoint_count(atarist_handle h);
uint32_t atarist_get_breakpoint(atarist_handle h, int32_t i);

/* Console trace and the one-shot debug trigger */
void atarist_set_console_trace(bool on);
bool atarist_console_trace_enabled(void);
void atarist_set_debug_trigger(uint32_t pc);
uint32_t atarist_get_debug_trigger(void);

/* Logger */
void atarist_log_set_flag_all(bool on);
void atarist_log_set_flag_shifter(bool on);
void atarist_log_set_flag_fdc(bool on);
void atarist_log_set_flag_mfp(bool on);
void atarist_log_set_flag_ym(bool on);
void atarist_log_set_flag_acia(bool on);
void atarist_log_set_flag_dma(bool on);
void atarist_log_set_flag_mmu(bool on);
void atarist_log_set_flag_cpu(bool on);
void atarist_log_set_flag_blitter(bool on);
void atarist_log_set_flag_ikbd(bool on);
void atarist_log_set_flag_hdd(bool on);
void atarist_log_set_flag_unmapped(bool on);
void atarist_log_set_flag_debug(bool on);
bool atarist_log_get_flag_all(void);
bool atarist_log_get_flag_shifter(void);
bool atarist_log_get_flag_fdc(void);
bool atarist_log_get_flag_mfp(void);
bool atarist_log_get_flag_ym(void);
bool atarist_log_get_flag_acia(void);
bool atarist_log_get_flag_dma(void);
bool atarist_log_get_flag_mmu(void);
bool atarist_log_get_flag_cpu(void);
bool atarist_log_get_flag_blitter(void);
bool atarist_log_get_flag_ikbd(void);
bool atarist_log_get_flag_hdd(void);
bool atarist_log_get_flag_unmapped(void);
bool atarist_log_get_flag_debug(void);
void atarist_log_disable_all(void);
uint64_t atarist_log_version(void);
size_t atarist_log_line_count(void);
void atarist_log_clear(void);
void atarist_log_message(const char *module, const char *text);
char *atarist_log_get_text(void);
char *atarist_log_get_last_lines(size_t n);
/* The held lines numbered from on (every line logged gets the next number;
 * clearing does not reuse them), each ended by a NUL, back to back; *count is
 * their number, *first the number of the oldest held line and *next the
 * number the next line will get. NULL when there is none (or no memory). */
char *atarist_log_get_lines_since(uint64_t from, uint64_t *first, uint64_t *next, size_t *count);
/* Copies every new line to the file at path (a regular file only, opened
 * without blocking, truncated); false, with a line that says why, when it
 * cannot. A write the system fails ends the copy by itself, with such a line. */
bool atarist_log_start_file(const char *path);
void atarist_log_stop_file(void);
bool atarist_log_is_file_logging(void);
/* Why the copy into a file last failed to start or ended by itself, as the
 * log line gave it, written into buf as atarist_get_refusal does; its full
 * length, 0 (and an empty text) when the copy started and has not failed. */
size_t atarist_log_file_error(char *buf, size_t len);

/* Frame buffer */
const uint32_t *atarist_get_framebuffer(atarist_handle h, int *width, int *height);
bool atarist_copy_framebuffer(atarist_handle h, void *dst, size_t len, int *width, int *height);
bool atarist_take_frame_ready(atarist_handle h);

/* Input */
void atarist_key_down(atarist_handle h, int scancode);
void atarist_key_up(atarist_handle h, int scancode);
void atarist_mouse_move(atarist_handle h, int dx, int dy);
void atarist_mouse_position(atarist_handle h, int x, int y, int viewWidth, int viewHeight, double scale);
void atarist_mouse_button(atarist_handle h, int left, int right);
bool atarist_mouse_sync_engaged(atarist_handle h);
/* GEM's pointer as its Line-A variables GCURX and GCURY hold it; false while
   the Line-A base is not known (before the OS's first Line-A call). */
bool atarist_get_gem_pointer(atarist_handle h, int *x, int *y);
void atarist_set_joystick(atarist_handle h, int bits);
void atarist_set_mouse_sync(atarist_handle h, bool on);
bool atarist_get_mouse_sync(atarist_handle h);

/* MFP 68901 */
uint8_t atarist_mfp_get_gpip(atarist_handle h);
uint8_t atarist_mfp_get_aer(atarist_handle h);
uint8_t atarist_mfp_get_ddr(atarist_handle h);
uint8_t atarist_mfp_get_iera(atarist_handle h);
uint8_t atarist_mfp_get_ierb(atarist_handle h);
uint8_t atarist_mfp_get_ipra(atarist_handle h);
uint8_t atarist_mfp_get_iprb(atarist_handle h);
uint8_t atarist_mfp_get_isra(atarist_handle h);
uint8_t atarist_mfp_get_isrb(atarist_handle h);
uint8_t atarist_mfp_get_imra(atarist_handle h);
uint8_t atarist_mfp_get_imrb(atarist_handle h);
uint8_t atarist_mfp_get_vr(atarist_handle h);
uint8_t atarist_mfp_get_tacr(atarist_handle h);
uint8_t atarist_mfp_get_tbcr(atarist_handle h);
uint8_t atarist_mfp_get_tcdcr(atarist_handle h);
uint8_t atarist_mfp_get_scr(atarist_handle h);
uint8_t atarist_mfp_get_ucr(atarist_handle h);
uint8_t atarist_mfp_get_rsr(atarist_handle h);
uint8_t atarist_mfp_get_tsr(atarist_handle h);
uint8_t atarist_mfp_get_udr(atarist_handle h);
uint8_t atarist_mfp_get_timer_control(atarist_handle h, unsigned t);
uint8_t atarist_mfp_get_timer_counter(atarist_handle h, unsigned t);
uint8_t atarist_mfp_get_timer_data(atarist_handle h, int t);
void atarist_mfp_dump_state(atarist_handle h);

/* DMA and FDC */
uint16_t atarist_dma_get_mode(atarist_handle h);
uint16_t atarist_dma_get_status(atarist_handle h);
uint16_t atarist_dma_get_sector_count(atarist_handle h);
uint32_t atarist_dma_get_address(atarist_handle h);
bool atarist_dma_is_active(atarist_handle h);
uint8_t atarist_fdc_get_status(atarist_handle h);
uint8_t atarist_fdc_get_track(atarist_handle h);
uint8_t atarist_fdc_get_sector(atarist_handle h);
uint8_t atarist_fdc_get_data(atarist_handle h);
int atarist_fdc_get_drive(atarist_handle h);
int atarist_fdc_get_side(atarist_handle h);
int atarist_fdc_get_head_track(atarist_handle h);

/* Video and timing */
/* The emulated 68000's clock: a frame of atarist_get_cycles_per_frame cycles
 * lasts that many cycles over this many a second, for the pacing and for the
 * sound's samples alike. */
#define ATARIST_CPU_CLOCK_HZ 8010613.0
uint8_t atarist_shifter_get_resolution(atarist_handle h);
uint8_t atarist_shifter_get_sync_mode(atarist_handle h);
int atarist_get_cycles_per_frame(atarist_handle h);
int atarist_get_frame_rate(atarist_handle h);
bool atarist_get_spec512(atarist_handle h);
void atarist_set_spec512(atarist_handle h, bool on);

/* Configuration */
int atarist_get_tos_version(atarist_handle h);
/* The TOS ROM as mapped: its base address and its size in bytes (192 or
 * 256 KB); 0 for both while no ROM is loaded. */
uint32_t atarist_get_rom_base(atarist_handle h);
size_t atarist_get_rom_size(atarist_handle h);
size_t atarist_get_ram_size(atarist_handle h);
void atarist_set_ram_size(atarist_handle h, size_t bytes);
bool atarist_get_blitter_enabled(atarist_handle h);
void atarist_set_blitter_enabled(atarist_handle h, bool on);
bool atarist_get_extended_bus_errors(atarist_handle h);
void atarist_set_extended_bus_errors(atarist_handle h, bool on);
uint8_t atarist_get_bus_error_mode(atarist_handle h);
void atarist_set_bus_error_mode(atarist_handle h, int mode);
bool atarist_get_slow_fdc(atarist_handle h);
void atarist_set_slow_fdc(atarist_handle h, bool on);

/* Drive activity */
void atarist_set_activity_callback(atarist_activity_callback callback);
void atarist_notify_activity(uint64_t device, bool isWrite);

/* Floppy drives */
bool atarist_insert_disk_a(atarist_handle h, const char *path);
bool atarist_insert_disk_b(atarist_handle h, const char *path);
/* An eject is refused (the disk stays in, the reason kept as a refused
 * medium's) while the drive's last disk, whose changes could not be saved as
 * it left, is still kept by the machine. */
void atarist_eject_disk_a(atarist_handle h);
void atarist_eject_disk_b(atarist_handle h);
bool atarist_disk_a_inserted(atarist_handle h);
bool atarist_disk_b_inserted(atarist_handle h);
/* The file of the disk the user put in drive 0 (A) or 1 (B), written into
 * buf (truncated to len - 1 bytes and NUL-ended): after an insert, the file
 * the changes of this run moved to when the image's own could not take
 * them. Its full length; 0 (and an empty text) for an empty drive. */
size_t atarist_get_disk_file(atarist_handle h, int drive, char *buf, size_t len);
void atarist_get_disk_a_info(atarist_handle h, atarist_disk_info *out);
void atarist_get_disk_b_info(atarist_handle h, atarist_disk_info *out);
bool atarist_get_write_protect_a(atarist_handle h);
bool atarist_get_write_protect_b(atarist_handle h);
void atarist_set_write_protect_a(atarist_handle h, bool on);
void atarist_set_write_protect_b(atarist_handle h, bool on);
void atarist_set_skip_boot_sector(atarist_handle h, bool on);
bool atarist_get_skip_boot_sector(atarist_handle h);
/* A floppy's changes that could not be written back to its image file as
 * usual (at a change, an eject, the idle write-back or the end), oldest
 * first: the file and why, each NUL-ended and truncated to fit, and what
 * became of the changes (kind). Each is handed out once; false when none is
 * waiting or without a handle. Takes no machine lock. One waits per file
 * and reason: a failure repeated before it is taken renews it. With kept set the
 * file was left as it was and the changes went to the new file kept, which
 * the disk now belongs to: the file had changed on the host since the drive
 * last read or wrote it, or it or its folder could not take them (reason). */
enum {
    ATARIST_WRITE_BACK_NOT_SAVED = 0,         /* still held, tried again */
    ATARIST_WRITE_BACK_LOST = 1,              /* the disk let go of them */
    ATARIST_WRITE_BACK_CHANGED_ON_HOST = 2,   /* kept holds them */
    ATARIST_WRITE_BACK_SAVED_ELSEWHERE = 3,   /* kept holds them */
    ATARIST_WRITE_BACK_HELD = 4,              /* the disk left its drive; the
                                                 machine keeps it, tries again */
    ATARIST_WRITE_BACK_SAVED = 5,             /* saved in path at last, after
                                                 its failure was handed out */
    ATARIST_WRITE_BACK_RESCUED = 6            /* the last write-back: path could
                                                 not take them (reason), kept in
                                                 the data folder holds them */
};
typedef struct atarist_write_back_failure {
    char path[4096];
    char reason[512];
    char kept[4096];
    int kind;
} atarist_write_back_failure;
bool atarist_take_write_back_failure(atarist_handle h, atarist_write_back_failure *out);
/* Whether a write-back failure waits to be taken; cheap enough for every
 * frame (no lock). */
bool atarist_write_back_failure_waiting(atarist_handle h);
/* Writes every changed, writable floppy back to its file now (at the end of
 * the program), one the machine keeps since it left its drive too; false
 * when one could not be, its failure then waiting. */
bool atarist_write_back_disks(atarist_handle h);
/* The same, as the last write-back of the program (a signal, the script's
 * end, a quit no one answered): changes their file cannot take for any
 * reason (its folder gone, its disk full) go to a new file in the user's
 * data folder, handed out as ATARIST_WRITE_BACK_RESCUED; false when one
 * could be saved nowhere. */
bool atarist_write_back_disks_last(atarist_handle h);
/* For the end of the program, on a stopped machine, before
 * atarist_write_back_disks: a guest in the middle of floppy work (inside a
 * GEMDOS call that has written part of its sectors) runs on until it is
 * back in user mode, at most 1 s of emulated time; false when it did not
 * come back. */
bool atarist_finish_disk_work(atarist_handle h);
/* The write-back that atarist_run_frame makes after each frame, for the
 * other ways the machine runs (instruction batches) and for the host to
 * call while the machine stands still (paused, or still set): then every
 * changed floppy goes back at once. Takes the machine lock; a failure then
 * waits to be taken. */
void atarist_write_back_idle_disks(atarist_handle h, bool still);

/* Hard disks, host folder, cartridge, driver, audio, ACSI */
/* Why the last refused medium (TOS ROM, floppy, cartridge, ACSI or partition
 * image) was refused: the loader's last log line, without its time and
 * module, written into buf (truncated to len - 1 bytes and NUL-ended). Its
 * full length; 0 (and an empty text) after a medium was taken or without a
 * handle. */
size_t atarist_get_refusal(atarist_handle h, char *buf, size_t len);
void atarist_set_hdd_enabled(atarist_handle h, bool on);
bool atarist_get_hdd_enabled(atarist_handle h);
bool atarist_load_hdd_c(atarist_handle h, const char *path);
bool atarist_load_hdd_d(atarist_handle h, const char *path);
void atarist_eject_hdd_c(atarist_handle h);
void atarist_eject_hdd_d(atarist_handle h);
bool atarist_hdd_c_mounted(atarist_handle h);
bool atarist_hdd_d_mounted(atarist_handle h);
void atarist_set_hdd_first_drive(atarist_handle h, int n);
uint16_t atarist_get_hdd_first_drive(atarist_handle h);
void atarist_set_shared_folder_enabled(atarist_handle h, bool on);
bool atarist_get_shared_folder_enabled(atarist_handle h);
void atarist_set_shared_folder(atarist_handle h, const char *path);
bool atarist_load_cartridge(atarist_handle h, const char *path);
void atarist_eject_cartridge(atarist_handle h);
bool atarist_has_cartridge(atarist_handle h);
void atarist_install_hdd_driver(atarist_handle h);
void atarist_set_audio_enabled(atarist_handle h, bool on);
bool atarist_get_audio_enabled(atarist_handle h);
void atarist_set_volume(atarist_handle h, float volume);
float atarist_get_volume(atarist_handle h);
bool atarist_acsi_mount(atarist_handle h, const char *path);
void atarist_acsi_unmount(atarist_handle h);
bool atarist_acsi_mounted(atarist_handle h);
/* The mounted ACSI image could be opened for reading only: the ST's writes
 * to it fail with the controller's write-protect error. */
bool atarist_acsi_read_only(atarist_handle h);
const char *atarist_acsi_image_path(atarist_handle h);
void atarist_set_acsi_enabled(atarist_handle h, bool on);
bool atarist_get_acsi_enabled(atarist_handle h);

/* Memory peeks (no side effects; 0 for a null handle) */
uint8_t atarist_peek_byte(atarist_handle h, uint32_t address);
uint16_t atarist_peek_word(atarist_handle h, uint32_t address);
uint32_t atarist_peek_long(atarist_handle h, uint32_t address);

/* Inspector snapshots: what one refresh of a panel shows, read under a
 * single take of the machine lock, so a panel waits for a running frame once
 * and not once per value. Each field is what its own getter above returns;
 * false and all zeros for a null handle or a null out. */
typedef struct atarist_cpu_snapshot {
    uint32_t d[8];
    uint32_t a[8];
    uint32_t pc;
    uint16_t sr;
    uint64_t cycles;
    uint64_t frames;
    uint64_t next;     /* atarist_scheduler_get_next */
    uint64_t hbl;
    uint64_t vbl;
    uint64_t timer[4]; /* the scheduler's MFP timer A-D events */
} atarist_cpu_snapshot;
bool atarist_get_cpu_snapshot(atarist_handle h, atarist_cpu_snapshot *out);

typedef struct atarist_chip_snapshot {
    uint8_t mfp[24]; /* MFP registers 0 (GPIP) .. 23 (UDR); 15-18 the timer data */
    uint8_t timer_control[4];
    uint8_t timer_counter[4];
    uint8_t timer_data[4];
    uint16_t dma_mode;
    uint16_t dma_status;
    uint16_t dma_sector_count;
    uint32_t dma_address;
    bool dma_active;
    uint8_t fdc_status;
    uint8_t fdc_track;
    uint8_t fdc_sector;
    uint8_t fdc_data;
    int32_t fdc_drive;
    int32_t fdc_side;
    int32_t fdc_head_track;
    uint8_t shifter_resolution;
    uint8_t shifter_sync_mode;
    uint64_t cycles;
    uint64_t frames;
    uint64_t hbl;
    uint64_t vbl;
} atarist_chip_snapshot;
bool atarist_get_chip_snapshot(atarist_handle h, atarist_chip_snapshot *out);

/* len bytes from address on, each as atarist_peek_byte reads it; zeros for a
 * null handle. */
void atarist_peek_block(atarist_handle h, uint32_t address, uint8_t *dst, size_t len);

#ifdef __cplusplus
}
#endif

#endif
