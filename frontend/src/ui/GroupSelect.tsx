import type { GroupInfo } from '../types';

// A choice among the account's groups, by id; `allText` adds a first choice
// of 0 for "any group".
export function GroupSelect({
  name,
  groups,
  value,
  onChange,
  allText,
}: {
  name: string;
  groups: GroupInfo[];
  value: number | string;
  onChange(id: number): void;
  allText?: string;
}) {
  return (
    <select name={name} value={value} onChange={(event) => onChange(Number(event.target.value))}>
      {allText !== undefined && <option value={0}>{allText}</option>}
      {groups.map((group) => (
        <option key={group.id} value={group.id}>
          {group.name}
        </option>
      ))}
    </select>
  );
}
