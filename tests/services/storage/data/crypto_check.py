#!/usr/bin/env python3
"""Independent PBKDF2-HMAC-SHA256 and AES-256-GCM for the storage tests.

Exit code 77 means a needed module is missing (the test skips itself).
"""
import base64
import hashlib
import json
import os
import sys


def b64(data):
    return base64.b64encode(data).decode("ascii")


def derive(secret, salt, iterations):
    return hashlib.pbkdf2_hmac("sha256", secret.encode("utf-8"), salt, iterations, 32)


def aesgcm():
    try:
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    except ImportError:
        sys.exit(77)
    return AESGCM


def main(argv):
    mode = argv[1]
    if mode == "derive":  # secret salt_b64 iterations -> key_b64
        print(b64(derive(argv[2], base64.b64decode(argv[3]), int(argv[4]))))
    elif mode == "pin-record":  # pin -> record text
        salt = os.urandom(16)
        key = derive(argv[2].strip(), salt, 120000)
        print(json.dumps({"v": 1, "salt": b64(salt), "hash": b64(key), "iterations": 120000},
                         separators=(",", ":")))
    elif mode == "open":  # passphrase secrets_json -> plaintext
        secrets = json.loads(argv[3])
        key = derive(argv[2], base64.b64decode(secrets["salt"]), int(secrets["iterations"]))
        plain = aesgcm()(key).decrypt(base64.b64decode(secrets["nonce"]),
                                      base64.b64decode(secrets["ciphertext"]), None)
        sys.stdout.write(plain.decode("utf-8"))
    elif mode == "seal":  # passphrase plaintext -> secrets json
        salt = os.urandom(16)
        nonce = os.urandom(12)
        key = derive(argv[2], salt, 120000)
        sealed = aesgcm()(key).encrypt(nonce, argv[3].encode("utf-8"), None)
        print(json.dumps({"kdf": "pbkdf2-hmac-sha256", "iterations": 120000, "salt": b64(salt),
                          "nonce": b64(nonce), "ciphertext": b64(sealed)}))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
