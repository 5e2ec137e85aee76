#!/usr/bin/env python3
"""Seeds for soap_envelope_fuzz: SOAP 1.1 and 1.2 envelopes and faults, declarations in both
quote styles and foreign encodings, a DOCTYPE with entities, documents cut short."""
import os
import sys

S11 = 'http://schemas.xmlsoap.org/soap/envelope/'
S12 = 'http://www.w3.org/2003/05/soap-envelope'
SEEDS = [
    b'<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="' + S11.encode() +
    b'"><soapenv:Body><soapenv:Fault><faultcode>Server</faultcode><faultstring>x</faultstring>'
    b'</soapenv:Fault></soapenv:Body></soapenv:Envelope>',
    b'<env:Envelope xmlns:env="' + S12.encode() + b'"><env:Header><h a="1"/></env:Header><env:Body>'
    b'<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason>'
    b'<env:Text xml:lang="en">why</env:Text></env:Reason></env:Fault></env:Body></env:Envelope>',
    b"<?xml version='1.0' encoding='GBK'?><a>\xd6\xd0\xce\xc4</a>",
    b'<?xml version="1.0" encoding="ISO-8859-1"?><a>caf\xe9</a>',
    b'<?xml version="1.0" encoding="UTF-16"?><a/>',
    b'<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e SYSTEM "file:///etc/hostname">'
    b'<!ENTITY i "inner&amp;">]><a>&e;&i;<![CDATA[<x>]]></a>',
    b'<e:Envelope xmlns:e="x"><e:Body><e:Fault><faultcode>Ser',
    b'Fault',
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i, seed in enumerate(SEEDS):
        with open(os.path.join(out, 'seed_%02d' % i), 'wb') as f:
            f.write(seed)


if __name__ == '__main__':
    main()
