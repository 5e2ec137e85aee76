#!/usr/bin/env python3
"""Writes carrier bodies (type 35) holding server JSON as seeds: qvf_carrier_seeds.py <dir>."""
import os
import struct
import sys

out_dir = sys.argv[1]
os.makedirs(out_dir, exist_ok=True)


def carrier(text, msg_type, seq=1, sender=1, notify=0):
    b = text.encode('utf-8')
    return struct.pack('>I', len(b)) + b + struct.pack('>iiiB', msg_type, seq, sender, notify)


texts = [
    ('{"nResultCode":0,"strResultDescribe":"ok","strUserDomainCode":"dc","strUserDomainName":"dn",'
     '"strUserTokenID":"t","nUserTimeout":30}', 54003),
    ('{"strUserID":"u","strUserName":"n","strMacAddr":"m","nDevType":2,"strServerIP":"127.0.0.1",'
     '"nServerPort":9000,"nPriority":1,"strUserInfo":"i\\n\\"x\\""}', 54001),
    ('{"strUserTokenID":"t","strUserDomainCode":"d","strUserID":"u","listUser":[{"strUserDomainCode":"a",'
     '"strUserID":"b"} {"strUserDomainCode":"c","strUserID":"d"}]}', 54027),
    ('{"strMsg":"m","nImportant":1,"listUser":[],"zz":{"q":[1,"}"]},"nImportant":2}', 54519),
    ('{"nResultCode":-2,"strResultDescribe":"","nUserTimeout":{"strUserTokenID":"x"}}', 54019),
    ('{}', 54007),
]
for i, (t, ty) in enumerate(texts):
    with open(os.path.join(out_dir, 'carrier%d.bin' % i), 'wb') as f:
        f.write(carrier(t, ty, seq=i))
