#!/usr/bin/env python3
"""Loopback BitTorrent seeder for the engine tests.

seeder.py make DATA_DIR TORRENT_OUT TRACKER_URL PIECE_SIZE
    writes a .torrent of DATA_DIR (a folder or one file) and prints the
    info hash (hex) and the magnet link, one per line.
seeder.py seed DATA_PARENT TORRENT RATE_BYTES
    seeds on 127.0.0.1 with every discovery service off, prints
    "port <n>" once listening and known to the tracker, then "peer <address>" for each incoming
    connection, and runs until stdin closes.
"""
import sys
import threading
import time
import libtorrent as lt


def make(data, out, tracker, piece_size):
    fs = lt.file_storage()
    lt.add_files(fs, data)
    ct = lt.create_torrent(fs, int(piece_size), flags=lt.create_torrent.v1_only)
    ct.add_tracker(tracker)
    ct.set_creator("kivo-test")
    parent = data.rsplit("/", 1)[0]
    lt.set_piece_hashes(ct, parent)
    raw = lt.bencode(ct.generate())
    with open(out, "wb") as f:
        f.write(raw)
    info = lt.torrent_info(lt.bdecode(raw))
    print(str(info.info_hash()))
    print(lt.make_magnet_uri(info))


def seed(parent, torrent, rate):
    settings = {
        "listen_interfaces": "127.0.0.1:0",
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "enable_outgoing_utp": False,
        "enable_incoming_utp": False,
        "allow_multiple_connections_per_ip": True,
        "upload_rate_limit": int(rate),
        "alert_mask": lt.alert.category_t.status_notification
        | lt.alert.category_t.peer_notification
        | lt.alert.category_t.tracker_notification,
    }
    ses = lt.session(settings)
    # Loopback peers are otherwise exempt from rate limits.
    local = ses.get_peer_class(lt.session.local_peer_class_id)
    local["upload_limit"] = int(rate)
    ses.set_peer_class(lt.session.local_peer_class_id, local)
    info = lt.torrent_info(torrent)
    params = lt.add_torrent_params()
    params.ti = info
    params.save_path = parent
    params.flags = lt.torrent_flags.seed_mode
    ses.add_torrent(params)
    deadline = time.time() + 10
    while ses.listen_port() == 0 and time.time() < deadline:
        time.sleep(0.05)
    # A leecher that announces before the seeder is told of no peer and waits
    # out the tracker's interval, so the seeder is announced first.
    announced = False
    while not announced and time.time() < deadline:
        ses.wait_for_alert(200)
        announced = any(isinstance(a, lt.tracker_reply_alert) for a in ses.pop_alerts())
    print("port %d" % ses.listen_port(), flush=True)
    threading.Thread(target=report_peers, args=(ses,), daemon=True).start()
    sys.stdin.read()


def report_peers(ses):
    # One "peer <address>" line for each connection a leecher opens.
    while True:
        ses.wait_for_alert(200)
        for a in ses.pop_alerts():
            if isinstance(a, lt.incoming_connection_alert):
                print("peer %s" % a.endpoint[0], flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(*sys.argv[2:6])
    else:
        seed(*sys.argv[2:5])
