#!/usr/bin/env bash
# The Windows test of Orrery.dll:
#   1. cross-builds the DLL for x86_64 and i686 (cmake/mingw-*.cmake; the
#      product sources only) and checks, for both, that it exports exactly
#      the four server entry points, undecorated, and imports system DLLs
#      only;
#   2. under 64-bit Wine, in a fresh private prefix: regsvr32, the registry
#      entries, a compiled C++ client, a VBScript and a JScript (cscript)
#      running the call sequence of sequence.py, whose results must equal
#      the Linux build's (`orrery host`); the random generator's record in
#      the real HKEY_CURRENT_USER; regsvr32 /u and what it leaves.
# The i686 DLL is built and inspected but not run: this machine cannot
# execute 32-bit x86 code.
#
#   test_windows_dll.sh SOURCE_DIR WORK_DIR ORRERY_TOOL
# WORK_DIR holds the two cross builds and the test files; ORRERY_TOOL is the
# Linux build's command-line tool (liborrery.so beside it is registered in a
# store of its own under WORK_DIR). Prints PASS/FAIL lines; exit status 1 on
# any failure.
set -uo pipefail

source_dir=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
tool=$3
jobs=${ORRERY_WINDOWS_JOBS:-$(nproc)}
started=$SECONDS
failures=0

pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}

# ---------------------------------------------------------------- builds

for arch in x86_64 i686; do
  build="$work/build-$arch"
  if cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 >"$work/build-$arch.log" 2>&1 &&
    cmake --build "$build" -j"$jobs" >>"$work/build-$arch.log" 2>&1; then
    pass "build Orrery.dll ($arch)"
  else
    fail "build Orrery.dll ($arch)"
    tail -30 "$work/build-$arch.log"
  fi
done
echo "builds took $((SECONDS - started)) s"

# Exactly the four entry points, by name; only DLLs of the system.
system_dlls='^(kernel32|advapi32|oleaut32|ole32|msvcrt|bcrypt|user32)\.dll$'
for arch in x86_64 i686; do
  dll="$work/build-$arch/component/Orrery.dll"
  [[ -f $dll ]] || continue
  dump=$("$arch-w64-mingw32-objdump" -p "$dll")
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
    sed -n 's/^\s*\[\s*[0-9]*\] \(.*\)$/\1/p' | sort | tr '\n' ' ')
  check "exports of the $arch DLL are the four entry points, undecorated: $exports" \
    test "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
  foreign=$(tr ' ' '\n' <<<"$imports" | grep -v '^$' | grep -Ev "$system_dlls")
  check "imports of the $arch DLL are system DLLs: $imports" test -z "$foreign"
  # The resources: version texts and string 100 (UTF-16), the type library.
  wide=$(strings -el "$dll")
  check "the $arch DLL carries version 1, 0, 0, 5, Orrery Module, string Orrery, its type library" \
    test "$(grep -cxE '1, 0, 0, 5|Orrery Module|Orrery|OLESelfRegister' <<<"$wide")" -ge 6 -a \
    "$(strings "$dll" | grep -c 'Orrery 1.0 Type Library')" -ge 1
done
echo "NOTE the i686 DLL is built and inspected, not run: this machine cannot execute 32-bit x86 code"

dll="$work/build-x86_64/component/Orrery.dll"
if [[ ! -f $dll ]]; then
  echo "FAIL: no x86_64 DLL to test under Wine"
  exit 1
fi

# --------------------------------------------------- the Linux reference

registry="$work/linux-registry"
rm -rf "$registry"
ORRERY_REGISTRY_DIR=$registry "$tool" register >/dev/null
ORRERY_REGISTRY_DIR=$registry python3 "$source_dir/windows/sequence.py" reference "$tool" \
  "$source_dir/tests/data" >"$work/reference.txt"
check "Linux reference answered the whole sequence" grep -qx DONE "$work/reference.txt"

# ------------------------------------------------------------ under Wine

wine_started=$SECONDS
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine=/usr/lib/wine/wine64
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
# The registry reaches its files lazily; wait for the prefix's server.
/usr/lib/wine/wineserver -w
check "fresh Wine prefix" test -f "$WINEPREFIX/system.reg"

# The client, the DLL, the scripts and the fixtures (also as hexadecimal
# text for the scripts) in C:\orrery.
folder="$WINEPREFIX/drive_c/orrery"
mkdir -p "$folder"
cp "$dll" "$source_dir"/windows/lodestar_client.{vbs,js} "$folder/"
for name in ca1 national_org leaf crl_ca1_lists_leaf; do
  cp "$source_dir/tests/data/$name.der" "$folder/"
  od -An -v -tx1 "$source_dir/tests/data/$name.der" | tr -d ' \n' >"$folder/$name.hex"
done
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -static \
  -o "$folder/lodestar_client.exe" "$source_dir/windows/lodestar_client.cpp" \
  -lole32 -loleaut32 -luuid
check "C++ client built" test -f "$folder/lodestar_client.exe"

reg_query() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
# Wine's reg prints its "unable to find" message on standard output; the
# exit status tells.
key_absent() { ! "$wine" reg query "$1" >/dev/null 2>&1; }
clsid='{3D8B2E41-7C65-4A09-B1F3-5E2A90C4D718}'
libid='{A1C7E953-26B8-4F1D-8E4A-C03B5D7F9261}'

"$wine" regsvr32 /s 'C:\orrery\Orrery.dll'
check "regsvr32 registers the DLL" test $? -eq 0
check "Orrery.Lodestar resolves through CurVer to Orrery.Lodestar.1" \
  grep -q 'REG_SZ *Orrery.Lodestar.1' <<<"$(reg_query 'HKCR\Orrery.Lodestar\CurVer')"
check "Orrery.Lodestar.1 names the class" \
  grep -q "REG_SZ *$clsid" <<<"$(reg_query 'HKCR\Orrery.Lodestar.1\CLSID')"
inproc=$(reg_query "HKCR\\CLSID\\$clsid\\InprocServer32")
check "InprocServer32 names the DLL, apartment-threaded" \
  grep -q 'ThreadingModel *REG_SZ *Apartment' <<<"$inproc"
grep -qi 'orrery.dll' <<<"$inproc" || fail "InprocServer32 path: $inproc"
check "the class names its type library" \
  grep -q "REG_SZ *$libid" <<<"$(reg_query "HKCR\\CLSID\\$clsid\\TypeLib")"
check "the type library is registered (1.0, locale 409, win64)" \
  grep -qi 'orrery.dll' <<<"$(reg_query "HKCR\\TypeLib\\$libid\\1.0\\409\\win64")"

# A Big5 system: the ANSI code page is 950.
LC_ALL=zh_TW.UTF-8 "$wine" 'C:\orrery\lodestar_client.exe' 'C:\orrery' 2>/dev/null |
  tr -d '\r' >"$work/cpp.txt"
for script in vbs js; do
  LC_ALL=zh_TW.UTF-8 "$wine" cscript 'C:\orrery\lodestar_client.'"$script" 'C:\orrery' 2>/dev/null |
    tr -d '\r' >"$work/cscript-$script.txt"
  # The script writes its lines as UTF-16; DONE comes from its last line.
  iconv -f UTF-16 -t UTF-8 "$folder/lodestar_client_$script.txt" >"$work/$script.txt" 2>/dev/null
  grep -qx DONE "$work/cscript-$script.txt" && echo DONE >>"$work/$script.txt"
done
python3 "$source_dir/windows/sequence.py" compare "$work/reference.txt" \
  "cpp=$work/cpp.txt" "vbscript=$work/vbs.txt" "jscript=$work/js.txt" || failures=$((failures + 1))

# Key generation kept its state in the real HKEY_CURRENT_USER.
check "the random generator's record: HKCU\\Software\\Marrow, default value, REG_SZ" \
  grep -q '(Default) *REG_SZ' <<<"$(reg_query 'HKCU\Software\Marrow')"

"$wine" regsvr32 /s /u 'C:\orrery\Orrery.dll'
check "regsvr32 /u unregisters the DLL" test $? -eq 0
for key in 'HKCR\Orrery.Lodestar' 'HKCR\Orrery.Lodestar.1' "HKCR\\CLSID\\$clsid" \
  "HKCR\\TypeLib\\$libid"; do
  check "after regsvr32 /u: $key is gone" key_absent "$key"
done
check "after regsvr32 /u: HKCR\\CLSID remains" test -n "$(reg_query 'HKCR\CLSID' /ve)"

echo "Wine part took $((SECONDS - wine_started)) s; whole Windows test $((SECONDS - started)) s"
if ((failures)); then
  echo "Windows test: $failures failure(s)"
  exit 1
fi
echo "Windows test: all passed"
