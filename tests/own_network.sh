#!/bin/sh
# Runs a command in a network namespace of its own, whose one interface is its
# own loopback: the end-to-end tests and the demo listen on fixed ports of
# 127.0.0.1 (47800, 47801, 47809), and two test runs on one machine must not
# meet there. As root (as in CI) that is a plain network namespace; a user
# who may not make one gets it inside a user namespace of their own, in which
# they are root.
#   own_network.sh COMMAND [ARGUMENT...]
PATH=$PATH:/usr/sbin:/sbin
for tool in unshare ip; do
  if ! command -v "$tool" >/dev/null; then
    echo "own_network.sh: $tool is missing (Debian packages util-linux and iproute2)" >&2
    exit 1
  fi
done
if unshare -n true 2>/dev/null; then
  how=-n
elif unshare -rn true 2>/dev/null; then
  how=-rn
else
  echo "own_network.sh: cannot make a network namespace: neither 'unshare -n' (root) nor" \
       "'unshare -rn' (a user namespace) is allowed here" >&2
  exit 1
fi
exec unshare "$how" sh -c 'ip link set lo up && exec "$@"' own_network.sh "$@"
