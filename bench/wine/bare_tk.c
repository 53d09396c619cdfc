/* The barest Tk program, linked like Dayweave (static Tcl/Tk, Tk's resources,
 * Dayweave's manifest): one interpreter, Tcl_Init, Tk_Init, a window of the
 * main window's size, the event loop. wish86 does more before its script
 * runs (its hidden console: a second interpreter with Tk and console.tcl),
 * so this is the closer reference for what Tk itself costs.
 *   bare_tk.exe            (finds the script library in lib/ beside it) */
#include <string.h>
#include <tcl.h>
#include <tk.h>
#include <windows.h>

int main(int argc, char** argv) {
    (void)argc;
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp* interp = Tcl_CreateInterp();
    /* The library beside the exe, as Dayweave sets it. */
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    char* slash = strrchr(exe, '\\');
    if (slash) *slash = '\0';
    Tcl_DString path;
    Tcl_DStringInit(&path);
    Tcl_DStringAppend(&path, exe, -1);
    Tcl_DStringAppend(&path, "/lib/tcl8.6", -1);
    Tcl_SetVar(interp, "tcl_library", Tcl_DStringValue(&path), TCL_GLOBAL_ONLY);
    Tcl_DStringSetLength(&path, (int)strlen(exe));
    Tcl_DStringAppend(&path, "/lib/tk8.6", -1);
    Tcl_SetVar(interp, "tk_library", Tcl_DStringValue(&path), TCL_GLOBAL_ONLY);
    Tcl_DStringFree(&path);
    if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) return 1;
    if (Tcl_Eval(interp, "wm title . bare_tk; wm geometry . 1000x700") != TCL_OK) return 1;
    Tk_MainLoop();
    return 0;
}
