untrusted comment: signature from minisign secret key
RUQ18dxPvl/ZrV79XTh9lj/5F1PYIpCcGZG8QGM1K+riURDbQ2PfJ7b8UA1aUjmGcixxX+WhrRNZZ6BuIqxFv34BNDDB//1hrAY=
trusted comment: timestamp:1	file:pkg	version:1.4.0
HZJVDBom9OKMEQMDAHxUuB/9GtQd4OyUaH6AHPG8dDcE7DGB6i5x6JGSXM/5p2/+EnECY8mnpKk8r+aqcTEaDQ==
