#!/usr/bin/python3
"""A GStreamer RTSP server on 127.0.0.1 for the tests.

  rtsp_test_server.py [--auth basic|digest] [--user U --password P] [--unshared] LAUNCH

Serves LAUNCH (a gst-rtsp-server launch line with pay0, pay1 ...) at /test on a free port (one
pipeline for every client; with --unshared a pipeline of its own per client, from the start),
prints "PORT <n>" on stdout once it listens, and runs until stdin closes or it is killed.
"""
import argparse
import os
import sys
import threading

import gi

gi.require_version('Gst', '1.0')
gi.require_version('GstRtsp', '1.0')
gi.require_version('GstRtspServer', '1.0')
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--auth', choices=['basic', 'digest'])
    ap.add_argument('--user', default='')
    ap.add_argument('--password', default='')
    ap.add_argument('--unshared', action='store_true')
    ap.add_argument('launch')
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address('127.0.0.1')
    server.set_service('0')
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(args.launch)
    factory.set_shared(not args.unshared)

    if args.auth:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, 'user')
        if args.auth == 'basic':
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)
        perms = GstRtspServer.RTSPPermissions()
        perms.add_role_from_structure(Gst.Structure.new_from_string(
            'user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true'))
        factory.set_permissions(perms)

    server.get_mount_points().add_factory('/test', factory)
    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        sys.exit('cannot attach the server')
    print('PORT %d' % server.get_bound_port(), flush=True)

    def wait_stdin():
        try:
            sys.stdin.read()
        finally:
            GLib.idle_add(loop.quit)

    threading.Thread(target=wait_stdin, daemon=True).start()
    loop.run()
    os._exit(0)


if __name__ == '__main__':
    main()
