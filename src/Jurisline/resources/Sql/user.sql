-- Schema of the per-user database (filled by the local store).
CREATE TABLE T_USER_FREQUENCY (strUserID VARCHAR, nFrequency INTEGER, PRIMARY KEY(strUserID));
