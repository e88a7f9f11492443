#!/usr/bin/env bash
# Sourced by scripts/test-windows.sh, in its shell: the executable itself (one file, its
# resources) and the command line's basics.

# --- the executable: one file, Windows' own DLLs only, its resources --------------------
dlls=$($TRIPLE-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
if [ -n "$dlls" ] && ! printf '%s' "$dlls" | grep -qE 'libstdc|libgcc|winpthread|libcurl|sqlite|yaml'; then
  pass "self-contained executable ($(du -k "$EXE" | cut -f1) KiB; imports: $dlls)"
else failure "self-contained executable" "imports: $dlls"; fi
if python3 - "$EXE" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
wide = lambda s: s.encode("utf-16-le")
need = [b"PerMonitorV2, System", b'level="asInvoker"', b'<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>', b"Microsoft.Windows.Common-Controls",
        wide("QorvaneAPI小助理"), wide("CompanyName") + b"\0\0\0\0" + wide("QorvaneAPI\0"), wide("1.0.0.0"), wide("1.0.0")]
sys.exit(0 if all(n in data for n in need) else 1)
PY
then pass "manifest and version resource"
else failure "manifest and version resource" "missing from the executable"; fi

# --- call GetAppVersion; a wrong operation exits 2 ----------------------------------
run_exe call GetAppVersion
if [ "$RUN_CODE" = 0 ] && [ "$(tr -d '\r' <"$RUN_OUT")" = '"1.0.0"' ]; then pass "call GetAppVersion"
else failure "call GetAppVersion" "exit $RUN_CODE, out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")'"; fi
run_exe call NoSuchOperation
if [ "$RUN_CODE" = 2 ]; then pass "unknown operation exits 2"; else failure "unknown operation exits 2" "exit $RUN_CODE"; fi
# The README's cmd form of the arguments: double quotes, inner ones as \".
printf '@"%s" call RestartApp "[\\"claude_cli\\"]"\r\n' "$(winepath -w "$EXE" 2>/dev/null | tr -d '\r')" >"$STANDINS/cmd-form.bat"
wine cmd /c 'C:\qv-standins\cmd-form.bat' >"$RUN_OUT" 2>"$RUN_ERR" </dev/null
if grep -q '该工具为命令行工具' "$RUN_ERR"; then pass "cmd form of call's arguments from the README"
else failure "cmd form of call's arguments from the README" "out '$(cat "$RUN_OUT")', err '$(cat "$RUN_ERR")', bat '$(cat "$STANDINS/cmd-form.bat")'"; fi
