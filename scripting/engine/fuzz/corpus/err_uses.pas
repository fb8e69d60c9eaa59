program ErrUses;
uses NoSuchUnit;
begin
end.
