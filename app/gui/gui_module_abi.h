/* What the program and its window module (kyvaprog-gui.so) say to each
 * other: tables of C functions, so that the two share no C++ ABI and a
 * module built with another compiler, or from another version of the
 * program, is no danger to it.
 *
 * The module exports one function, kyva_gui_module_open. The program
 * calls it with the interface version it was built for and gets the
 * module's table back only when the module was built for the same one.
 * Each table starts with the version and its own size; a change to any
 * table, or to what a call means, takes a new KYVA_GUI_INTERFACE_VERSION.
 *
 * Every call comes from the window's thread (the GTK main loop), except
 * kyva_gui_host.post_notify, which any thread may make. Texts are UTF-8;
 * a text with a length may hold any bytes. Results called "int" that say
 * yes or no are 1 or 0. */
#ifndef KYVA_GUI_MODULE_ABI_H
#define KYVA_GUI_MODULE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KYVA_GUI_INTERFACE_VERSION 1u

/* Module -> program: the dialog's host, the window. Its ctx is the
 * module's; the program keeps the table only until it is told that the
 * window has gone (kyva_gui_dialog.set_host with NULL). */
typedef struct kyva_gui_host {
    uint32_t version;
    uint32_t size;
    void *ctx;
    /* The page's elements: an element is the host's, NULL is none. */
    void *(*get_element)(void *ctx, const char *id);
    int (*set_element_inner_text)(void *ctx, void *element, const char *text, size_t length);
    void (*set_icons)(void *ctx);
    /* Ends the window's run with IDOK (1) or IDCANCEL (2). */
    void (*end_dialog)(void *ctx, int result);
    /* Any thread: queues the message for the dialog's own thread, where it
     * comes back through kyva_gui_dialog.notify. Only WM_DEVCOMM_NOTIFY is
     * taken. 0 when refused; the record is then still the sender's. */
    int (*post_notify)(void *ctx, uint32_t id, uintptr_t wparam, uintptr_t lparam);
    /* The interface list: unsorted, a 32-bit item data per entry. */
    void (*combo_init_storage)(void *ctx, int items, int bytes);
    void (*combo_reset_content)(void *ctx);
    int (*combo_add_string)(void *ctx, const char *text, size_t length);
    void (*combo_set_item_data)(void *ctx, int index, int32_t data);
    int32_t (*combo_get_item_data)(void *ctx, int index); /* -1: no such entry */
    int (*combo_get_cur_sel)(void *ctx);                  /* -1: no selection */
    void (*combo_set_cur_sel)(void *ctx, int index);
    void (*combo_enable)(void *ctx, int enable);
    void (*combo_show)(void *ctx, int show);
    /* The progress bar. */
    void (*progress_set_range)(void *ctx, int low, int high);
    void (*progress_set_pos)(void *ctx, int pos);
    void (*progress_show)(void *ctx, int show);
} kyva_gui_host;

/* Program -> module: the update dialog that the window shows. Its ctx is
 * the program's and stays valid for the whole of run_dialog. */
typedef struct kyva_gui_dialog {
    uint32_t version;
    uint32_t size;
    void *ctx;
    /* The window that the dialog draws on from now on; NULL once the window
     * is about to go. The table is read at this call only. */
    void (*set_host)(void *ctx, const kyva_gui_host *host);
    /* The window and its controls exist. */
    void (*init_dialog)(void *ctx);
    /* The page has loaded. */
    void (*document_complete)(void *ctx);
    void (*button_update)(void *ctx);
    /* The user closed the window. An automatic run that this aborts writes
     * its outcome, as run_ended does. */
    void (*button_close)(void *ctx);
    /* A serial port or a HID node came or went. */
    void (*device_change)(void *ctx);
    /* A WM_DEVCOMM_NOTIFY that post_notify queued: its type and record,
     * which the dialog then owns. */
    void (*notify)(void *ctx, uint32_t type, uintptr_t record);
    /* Follows the run at now_ms (any monotonic clock in milliseconds);
     * 0 while no run goes on. */
    int (*follow_figures)(void *ctx, int64_t now_ms);
    /* The percentage, rate and time left beside the bar at now_ms; valid
     * until the next call on this table. */
    const char *(*figures_text)(void *ctx, int64_t now_ms);
    /* The dialog asked to end after an automatic run: writes the run's
     * outcome as "kyvaprog: ..." lines to the terminal the program was
     * started from, and says whether the window should close (the run
     * completed or was aborted) or stay on the failure. */
    int (*run_ended)(void *ctx);
} kyva_gui_dialog;

/* Module -> program, once: what the module does. */
typedef struct kyva_gui_module {
    uint32_t version;
    uint32_t size;
    /* Initialises the toolkit on the display that the environment names;
     * 0 when there is none to open. May take toolkit options from argv. */
    int (*display_available)(int *argc, char ***argv);
    /* Shows the dialog's window until the dialog ends it; IDOK or IDCANCEL. */
    int (*run_dialog)(const kyva_gui_dialog *dialog);
} kyva_gui_module;

/* The module's one export. Fills *module and returns program_version when
 * the module was built for that version; otherwise returns the version it
 * was built for and leaves *module alone, whose layout it does not know. */
#define KYVA_GUI_MODULE_OPEN_SYMBOL "kyva_gui_module_open"
uint32_t kyva_gui_module_open(uint32_t program_version, kyva_gui_module *module);
typedef uint32_t (*kyva_gui_module_open_fn)(uint32_t program_version, kyva_gui_module *module);

#ifdef __cplusplus
}
#endif

#endif
