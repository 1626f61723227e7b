#!/usr/bin/env bash
# scripts/check-includes passes the real tree and refuses each kind of include that runs up the
# house, naming the file and line, in a small tree whose downward includes it lets through.
#   test_check_includes.sh SOURCE_DIR
set -uo pipefail
root=${1:?source dir}
check=$root/scripts/check-includes
fail=0

if ! out=$("$check" "$root/src" 2>&1); then
  echo "FAIL: the source tree has includes that run up:"; echo "$out"; fail=1
fi

tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
# What is allowed: downward between layers, floors and rooms, the ground, the umbrella from a module,
# any room from the server's root.
base() {
  rm -rf "$tmp/src"; mkdir -p "$tmp/src"/{core,rpc,module,host} "$tmp/src/framework"/{services,widgets,dialogs,screens} \
    "$tmp/src/server"/{http,auth,rdm,db,log,metrics}
  printf '#include "framework/fw_export.h"\n#include "core/value.h"\n' >"$tmp/src/framework/services/a.h"
  printf '#include "framework/services/a.h"\n#include "own.h"\n#include <QString>\n' >"$tmp/src/framework/widgets/b.h"
  printf '#include "framework/widgets/b.h"\n#include "framework/services/a.h"\n' >"$tmp/src/framework/screens/c.cpp"
  printf '#include "framework/screens/c.h"\n' >"$tmp/src/framework/services.h"
  printf '#include "framework/services.h"\n#include "rpc/x.h"\n' >"$tmp/src/module/m.cpp"
  printf '#include "rpc/x.h"\n#include "core/y.h"\n#include "server/rdm/r.h"\n#include "server/http/h.h"\n' \
    >"$tmp/src/server/s.cpp"
  printf '#include "server/auth/a.h"\n#include "server/db/d.h"\n#include "server/rdm/own.h"\n' >"$tmp/src/server/rdm/r.h"
  printf '#include "server/log/l.h"\n#include "server/metrics/m.h"\n' >"$tmp/src/server/http/h.h"
}
base
if ! out=$("$check" "$tmp/src" 2>&1); then
  echo "FAIL: downward includes refused:"; echo "$out"; fail=1
fi

# file|include: each must be refused, with that file and line 2 named.
cases=(
  "framework/services/up.h|framework/screens/form.h"
  "framework/widgets/up.cpp|framework/dialogs/lookup.h"
  "framework/services/up.cpp|framework/connection/session.h"
  "framework/screens/up.cpp|framework/services.h"
  "framework/newfloor/up.h|framework/services/a.h"
  "framework/dialogs/up.cpp|../screens/form.h"
  "core/up.h|rpc/result.h"
  "rpc/up.h|framework/services/a.h"
  "server/up.cpp|framework/connection/session.h"
  "framework/up.cpp|server/app_server.h"
  "module/up.cpp|host/main_window.h"
  "host/up.cpp|module/frm_avaliacao.h"
  "server/db/up.cpp|server/rdm/rdm_call.h"
  "server/http/up.cpp|server/auth/auth_rpc.h"
  "server/log/up.h|server/http/http_server.h"
  "server/metrics/up.cpp|server/auth/auth_rpc.h"
  "server/auth/up.cpp|server/app_server.h"
  "server/newroom/up.cpp|server/db/db.h"
)
for c in "${cases[@]}"; do
  file=${c%%|*}; inc=${c#*|}
  base
  mkdir -p "$(dirname "$tmp/src/$file")"
  printf '#pragma once\n#include "%s"\n' "$inc" >"$tmp/src/$file"
  out=$("$check" "$tmp/src" 2>&1); rc=$?
  if [ $rc -eq 0 ] || [ "$(grep -c . <<<"$out")" -ne 1 ] || [[ $out != "$file:2: "* ]]; then
    echo "FAIL: $file including $inc: exit $rc, said: $out"; fail=1
  fi
done
[ $fail -eq 0 ] && echo "PASS"
exit $fail
